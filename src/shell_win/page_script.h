#pragma once
// The script the WebView2 window adds to every document of the page: it reports the drag
// regions (elements marked data-drag-region, less the controls and data-no-drag parts inside
// them) whenever the layout may have changed, and a primary press so the host can start a
// window move after its own hit test.
namespace mv::shellwin {

extern const char* const kPageScript;

}  // namespace mv::shellwin
