#include "shell/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/ui_thread.h"

namespace mv::shell {

struct TrayIcon::Impl {
  TrayActions actions;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
};

namespace {

constexpr const char* kTooltip = "Morvelant 开发者下载器";

GtkWidget* menuItem(GtkWidget* menu, const char* label, std::function<void()>* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     auto* fn = static_cast<std::function<void()>*>(data);
                     if (*fn) (*fn)();
                   }),
                   action);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

}  // namespace

TrayIcon::TrayIcon(const std::string& iconPath, TrayActions actions) : impl_(std::make_shared<Impl>()) {
  impl_->actions = std::move(actions);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  impl_->indicator = app_indicator_new("morvelant-downloader", iconPath.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // Tray hosts show the title as the icon's tooltip.
  app_indicator_set_title(impl_->indicator, kTooltip);
  impl_->menu = gtk_menu_new();
  GtkWidget* show = menuItem(impl_->menu, "显示主窗口", &impl_->actions.showMainWindow);
  menuItem(impl_->menu, "退出", &impl_->actions.quit);
  gtk_widget_show_all(impl_->menu);
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
  // Status-notifier hosts open the menu on a right click and send the other click here.
  app_indicator_set_secondary_activate_target(impl_->indicator, show);
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::Show() {
  RunOnUi([impl = impl_] {
    if (impl->indicator) app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  });
}

}  // namespace mv::shell
