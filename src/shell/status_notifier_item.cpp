/*
 * Exports an object that describes the icon, then requests a bus name and announces that name to
 * the tray's watcher. The name arrives later through a callback, so the announcement waits until
 * the name is owned and the owner has asked for it, in either order. After that the host reads
 * properties and calls methods, all answered from the spec stored at construction. The GDBus
 * callbacks hold a plain pointer to the Impl, so name and object are withdrawn before it is freed.
 */
#include "shell/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "shell/status_notifier_watch.h"

namespace mv::shell {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// GDBus dispatches by this description, so a property's type here must match the value getProperty
// builds for it, and a new property needs an entry in both.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Packs each pixmap as (width, height, bytes); a 16 × 16 icon becomes (16, 16, 1024 bytes). The
// bytes are copied, and the floating result is taken over by whoever consumes it.
GVariant* pixmapArray(const std::vector<IconPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const IconPixmap& p : pixmaps)
    g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1));
  return g_variant_builder_end(&builder);
}

// With no elements to infer it from, the element type must be spelled out.
GVariant* emptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

struct StatusNotifierItem::Impl {
  GDBusConnection* bus = nullptr;
  StatusNotifierItemSpec spec;
  std::string busName;
  guint nameOwner = 0;
  guint registration = 0;
  // Set by nameAcquired, while registrationWanted is set by RegisterWithWatcher; whichever comes
  // second sends the call.
  bool nameOwned = false;
  bool registrationWanted = false;

  // Sends the bus name without waiting for the reply. The no-auto-start flag keeps this call from
  // launching a watcher that isn't running.
  void registerNow() {
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           nullptr, registered, nullptr);
  }

  // Gets no Impl pointer, since the reply may arrive after the item is gone. A refusal is only
  // logged; the next attempt comes with the next RegisterWithWatcher.
  static void registered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
    std::fprintf(stderr, "tray: the status notifier watcher refused the icon: %s\n", error->message);
    g_error_free(error);
  }

  static void nameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->nameOwned = true;
    if (impl->registrationWanted) impl->registerNow();
  }

  // Click coordinates are ignored, and an empty activate function makes a click do nothing.
  static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                         GDBusMethodInvocation* invocation, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // The host shows the menu from the Menu property; a scroll means nothing here.
    if ((std::strcmp(method, "Activate") == 0 || std::strcmp(method, "SecondaryActivate") == 0) &&
        impl->spec.activate)
      impl->spec.activate();
    // Every call is answered with an empty result, ContextMenu and Scroll included, so the host
    // isn't left waiting for a reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError** error, gpointer data) {
    const StatusNotifierItemSpec& spec = static_cast<Impl*>(data)->spec;
    const std::string_view p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(spec.id.c_str());
    if (p == "Title") return g_variant_new_string(spec.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string(spec.iconName.c_str());
    if (p == "IconPixmap") return pixmapArray(spec.pixmaps);
    if (p == "IconThemePath" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return emptyPixmaps();
    // The fields are icon name, pixmaps, title and text; only the title is filled. The @ inserts
    // the ready-made array as it is.
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), spec.title.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(spec.menuPath.c_str());
    // GDBus requires the error to be set whenever null is returned.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }
};

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, StatusNotifierItemSpec spec)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.bus = G_DBUS_CONNECTION(g_object_ref(bus));
  impl.spec = std::move(spec);
  // Process 4321 gets "org.kde.StatusNotifierItem-4321-1". Suffix and object path are both fixed,
  // so the scheme has room for one item per process.
  impl.busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  // There is no setter because the properties are all read-only.
  static const GDBusInterfaceVTable vtable{Impl::methodCall, Impl::getProperty, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GError* error = nullptr;
  // Exported before the name is requested, so the object can already answer when the watcher
  // learns of it. The registration keeps its own reference to the interface description, which
  // lets the node be released next.
  impl.registration = g_dbus_connection_register_object(bus, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface),
                                                        &vtable, &impl, nullptr, &error);
  g_dbus_node_info_unref(node);
  // Without the object no name is requested: nameOwned stays false, and RegisterWithWatcher then
  // only records the wish.
  if (!impl.registration) {
    std::fprintf(stderr, "tray: cannot export the tray icon: %s\n", error->message);
    g_error_free(error);
    return;
  }
  impl.nameOwner = g_bus_own_name_on_connection(bus, impl.busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                Impl::nameAcquired, nullptr, &impl, nullptr);
}

// After a failed export both ids are zero and are skipped. The bus reference goes last because
// unregistering still uses it.
StatusNotifierItem::~StatusNotifierItem() {
  Impl& impl = *impl_;
  if (impl.nameOwner) g_bus_unown_name(impl.nameOwner);
  if (impl.registration) g_dbus_connection_unregister_object(impl.bus, impl.registration);
  g_object_unref(impl.bus);
}

// The wish is kept, so a call made too early is served by nameAcquired. Once the name is owned,
// each call announces again, which a restarted watcher needs.
void StatusNotifierItem::RegisterWithWatcher() {
  impl_->registrationWanted = true;
  if (impl_->nameOwned) impl_->registerNow();
}

}  // namespace mv::shell
