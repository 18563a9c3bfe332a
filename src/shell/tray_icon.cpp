/*
 * Assembles the tray icon from a menu, an exported item and a watch on the tray, all on one
 * session bus connection. The watch drives the rest: when a watcher appears the item registers
 * with it, and host changes are logged and passed to the caller's actions. Without a session bus
 * none of the three is created, and the caller is told at once that there is no host.
 */
#include "shell/tray_icon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "shell/status_notifier_item.h"
#include "shell/status_notifier_watch.h"
#include "shell/tray_menu.h"

namespace mv::shell {

namespace {

constexpr const char* kTooltip = "Morvelant 开发者下载器";
constexpr const char* kIconName = "morvelant-downloader";
constexpr const char* kMenuPath = "/MenuBar";
// Sizes tray hosts pick from; they scale the nearest one.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// Decodes the PNG once and scales it to each square size. Data that can't be decoded gives an
// empty list.
std::vector<IconPixmap> pixmapsOf(std::string_view png) {
  std::vector<IconPixmap> pixmaps;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return pixmaps;
  GdkPixbuf* source = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr))
    source = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns this pixbuf, so it is released only after the scaling.
  if (source) {
    for (int size : kPixmapSizes) {
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
      // Ensures four bytes per pixel even for a PNG without alpha, which the loop below relies on.
      GdkPixbuf* rgba = gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0);
      g_object_unref(scaled);
      // Rows may be padded, so the step between them isn't assumed to be size * 4.
      const int stride = gdk_pixbuf_get_rowstride(rgba);
      const guchar* pixels = gdk_pixbuf_get_pixels(rgba);
      IconPixmap p{size, size, {}};
      p.argb.reserve(static_cast<size_t>(size) * size * 4);
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          const guchar* px = pixels + y * stride + x * 4;
          // Reorders RGBA to ARGB: opaque red 255, 0, 0, 255 becomes 255, 255, 0, 0.
          p.argb.insert(p.argb.end(), {px[3], px[0], px[1], px[2]});
        }
      g_object_unref(rgba);
      pixmaps.push_back(std::move(p));
    }
  }
  g_object_unref(loader);
  return pixmaps;
}

}  // namespace

// Members are destroyed in reverse order: the watch must go before the item, because its callback
// holds a plain pointer to it.
struct TrayIcon::Impl {
  TrayActions actions;
  std::unique_ptr<TrayMenu> menu;
  std::unique_ptr<StatusNotifierItem> item;
  std::unique_ptr<StatusNotifierWatch> watch;
};

TrayIcon::TrayIcon(std::string_view iconPng, TrayActions actions) : impl_(std::make_shared<Impl>()) {
  Impl& impl = *impl_;
  impl.actions = std::move(actions);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "tray: no session bus, no tray icon: %s\n", error->message);
    g_error_free(error);
    // Runs inside the constructor, so the callback can't count on a finished TrayIcon.
    if (impl.actions.hostChanged) impl.actions.hostChanged(false);
    return;
  }
  impl.menu = std::make_unique<TrayMenu>(
      kMenuPath, std::vector<TrayMenuItem>{{"显示主窗口", impl.actions.showMainWindow}, {"退出", impl.actions.quit}});

  StatusNotifierItemSpec spec;
  spec.id = kIconName;
  spec.title = kTooltip;
  // An installed program's theme icon scales best; the pixmaps serve a build run in place.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) spec.iconName = kIconName;
  spec.pixmaps = pixmapsOf(iconPng);
  spec.menuPath = kMenuPath;
  spec.activate = impl.actions.showMainWindow;
  impl.item = std::make_unique<StatusNotifierItem>(bus, std::move(spec));

  StatusNotifierWatchCallbacks callbacks;
  // The item has to exist before this line, which takes its address.
  callbacks.watcherAppeared = [item = impl.item.get()] { item->RegisterWithWatcher(); };
  callbacks.hostChanged = [hostChanged = impl.actions.hostChanged](bool present) {
    std::fprintf(stderr, present ? "tray: a tray host shows the icon\n"
                                 : "tray: no tray host; hiding the window minimises it instead\n");
    if (hostChanged) hostChanged(present);
  };
  // Created last, since it sets off the registration.
  impl.watch = std::make_unique<StatusNotifierWatch>(bus, std::move(callbacks));
  // Drops only this constructor's reference; item and watch each took their own.
  g_object_unref(bus);
}

TrayIcon::~TrayIcon() = default;

// Nothing is left to do: registration follows from the watcher's appearance.
void TrayIcon::Show() {}

}  // namespace mv::shell
