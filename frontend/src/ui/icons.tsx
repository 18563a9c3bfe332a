// Small line glyphs drawn in the current text colour.
const base = {
  width: 12,
  height: 12,
  viewBox: '0 0 12 12',
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': 1.4,
  'stroke-linecap': 'round' as const,
  'stroke-linejoin': 'round' as const,
  'aria-hidden': true,
};

export const MinimiseGlyph = () => (
  <svg {...base}>
    <path d="M2 6h8" />
  </svg>
);

export const CloseGlyph = () => (
  <svg {...base}>
    <path d="M2.5 2.5l7 7M9.5 2.5l-7 7" />
  </svg>
);

export const DownloadGlyph = () => (
  <svg {...base}>
    <path d="M6 1.5v6.5M3.2 5.4L6 8.2l2.8-2.8M2 10.5h8" />
  </svg>
);

export const FolderGlyph = () => (
  <svg {...base}>
    <path d="M1.5 3.2c0-.5.4-.9.9-.9h2.4l1.1 1.2h3.7c.5 0 .9.4.9.9v4.9c0 .5-.4.9-.9.9H2.4c-.5 0-.9-.4-.9-.9z" />
  </svg>
);

export const LaunchGlyph = () => (
  <svg {...base}>
    <path d="M7 1.8h3.2V5M10.2 1.8L5.6 6.4M8.8 7.4v2c0 .5-.4.8-.8.8H2.6c-.5 0-.8-.4-.8-.8V4c0-.5.4-.8.8-.8h2" />
  </svg>
);
