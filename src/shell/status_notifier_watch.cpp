/*
 * Turns several bus notifications into one yes-or-no answer about the tray host. A new watcher or
 * a signal from it triggers an asynchronous property read, a vanished watcher counts as no host at
 * once, and the results meet in setHost, which reports changes only. Callbacks and pending reads
 * hold a plain pointer to the Impl, so the destructor stops them before it is freed.
 */
#include "shell/status_notifier_watch.h"

#include <gio/gio.h>

#include <optional>

namespace mv::shell {

struct StatusNotifierWatch::Impl {
  GDBusConnection* bus = nullptr;
  StatusNotifierWatchCallbacks callbacks;
  GCancellable* cancellable = nullptr;
  guint nameWatch = 0;
  guint watcherSignals = 0;
  guint propertySignals = 0;
  // Empty until the first answer, so a first false is still reported: empty to false calls
  // hostChanged, a second false doesn't.
  std::optional<bool> hostPresent;

  void setHost(bool present) {
    if (hostPresent == present) return;
    hostPresent = present;
    if (callbacks.hostChanged) callbacks.hostChanged(present);
  }

  // The property is read afresh on every hint: watchers differ in which signals they send
  // (host registered/unregistered, PropertiesChanged, or only a new owner).
  void queryHost() {
    // The expected type "(v)" makes a reply of another shape arrive as an error, which counts as
    // no host.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable,
                           hostAnswered, this);
  }

  static void hostAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // Cancellation comes from the destructor, so data may then point to a freed Impl and must
      // not be touched.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // A watcher that cannot answer shows no icon either.
      if (!cancelled) static_cast<Impl*>(data)->setHost(false);
      return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A value that isn't a boolean counts as no host.
    const bool present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    static_cast<Impl*>(data)->setHost(present);
  }

  // The owner hears of the watcher first and can register its item before the host is queried.
  static void appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->callbacks.watcherAppeared) impl->callbacks.watcherAppeared();
    impl->queryHost();
  }

  // Also runs at start when nobody owns the name, giving the first answer without a query.
  static void vanished(GDBusConnection*, const gchar*, gpointer data) { static_cast<Impl*>(data)->setHost(false); }

  static void signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer data) {
    static_cast<Impl*>(data)->queryHost();
  }
};

StatusNotifierWatch::StatusNotifierWatch(GDBusConnection* bus, StatusNotifierWatchCallbacks callbacks)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.bus = G_DBUS_CONNECTION(g_object_ref(bus));
  impl.callbacks = std::move(callbacks);
  impl.cancellable = g_cancellable_new();
  // The null member name subscribes to every signal of the watcher's interface.
  impl.watcherSignals = g_dbus_connection_signal_subscribe(bus, kWatcherName, kWatcherInterface, nullptr,
                                                           kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           Impl::signalled, &impl, nullptr);
  // The last string filters on the signal's first argument, so property changes of other
  // interfaces are ignored.
  impl.propertySignals = g_dbus_connection_signal_subscribe(
      bus, kWatcherName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kWatcherPath, kWatcherInterface,
      G_DBUS_SIGNAL_FLAGS_NONE, Impl::signalled, &impl, nullptr);
  impl.nameWatch = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, Impl::appeared,
                                                  Impl::vanished, &impl, nullptr);
}

// Cancelling comes first so that a read still under way ends as cancelled; the bus is released
// after the unsubscribing that needs it.
StatusNotifierWatch::~StatusNotifierWatch() {
  Impl& impl = *impl_;
  g_cancellable_cancel(impl.cancellable);
  g_bus_unwatch_name(impl.nameWatch);
  g_dbus_connection_signal_unsubscribe(impl.bus, impl.watcherSignals);
  g_dbus_connection_signal_unsubscribe(impl.bus, impl.propertySignals);
  g_object_unref(impl.cancellable);
  g_object_unref(impl.bus);
}

}  // namespace mv::shell
