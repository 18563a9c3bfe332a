/*
 * Holds the page-side script as one string constant that is handed to the web view. On
 * DOMContentLoaded, on each observed DOM mutation and on resize, it posts the drag rectangles to
 * the host; a primary press on a drag region is posted as its own message.
 */
#include "shell_win/page_script.h"

namespace mv::shellwin {

// The queued flag merges a burst of changes into one report per animation frame: ten mutations
// before the next frame post one dragRegions message. The press listener runs in the capture
// phase, so it sees the press before handlers on the elements below.
const char* const kPageScript = R"JS((function () {
  var channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  var controls = "button, a, input, select, textarea, [data-no-drag]";
  function box(el) {
    var r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  }
  var queued = false;
  function report() {
    queued = false;
    var drag = [], noDrag = [];
    document.querySelectorAll("[data-drag-region]").forEach(function (el) {
      drag.push(box(el));
      el.querySelectorAll(controls).forEach(function (c) { noDrag.push(box(c)); });
    });
    channel.postMessage({ dragRegions: { drag: drag, noDrag: noDrag } });
  }
  function later() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(report);
  }
  document.addEventListener("DOMContentLoaded", function () {
    later();
    new MutationObserver(later).observe(document.documentElement, { subtree: true, childList: true, attributes: true });
    window.addEventListener("resize", later);
  });
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || e.detail > 1 || !(e.target instanceof Element)) return;
    if (e.target.closest(controls) || !e.target.closest("[data-drag-region]")) return;
    channel.postMessage({ drag: true, x: e.clientX, y: e.clientY });
  }, true);
})();)JS";

}  // namespace mv::shellwin
