/*
 * Turns a list of label and action pairs into a flat dbusmenu tree and exports it at the given
 * object path. An activation signal from the menu host reaches the stored entry through a raw
 * pointer and runs its action there.
 */
#include "shell/tray_menu.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace mv::shell {

struct TrayMenu::Impl {
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  // Stable addresses: the signal handlers point into this list.
  std::vector<std::unique_ptr<TrayMenuItem>> items;
};

TrayMenu::TrayMenu(const std::string& objectPath, std::vector<TrayMenuItem> items) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.server = dbusmenu_server_new(objectPath.c_str());
  impl.root = dbusmenu_menuitem_new();
  for (TrayMenuItem& entry : items) {
    // One heap allocation per entry: growth of the vector moves the owning pointers, not the entry
    // whose address is connected below.
    auto& kept = impl.items.emplace_back(std::make_unique<TrayMenuItem>(std::move(entry)));
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, kept->label.c_str());
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
                       auto* entry = static_cast<TrayMenuItem*>(data);
                       if (entry->action) entry->action();
                     }),
                     kept.get());
    dbusmenu_menuitem_child_append(impl.root, item);
    // The root took its own reference when the child was appended, so ours is dropped.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(impl.server, impl.root);
}

TrayMenu::~TrayMenu() {
  g_object_unref(impl_->server);
  g_object_unref(impl_->root);
}

}  // namespace mv::shell
