#include "shell/graphics_warmup.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <thread>

namespace mv::shell {

void WarmGraphicsDriver() {
  std::thread([] {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) return;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Left initialised: terminating it would unload the driver the web view is about to load.
    // It holds no window-system connection, only the driver.
    if (display != EGL_NO_DISPLAY) eglInitialize(display, nullptr, nullptr);
    eglReleaseThread();
  }).detach();
}

}  // namespace mv::shell
