// A stand-in for a desktop's StatusNotifierWatcher (the registry of tray items of trays that
// speak StatusNotifierItem with a D-Bus menu), for the desktop test.
//
// It owns org.kde.StatusNotifierWatcher on the session bus, says a tray (host) is there,
// prints "ITEM <service>" when an item registers and "GONE <service>" when it leaves, and
// answers commands read line by line from its standard input, each ending with "DONE":
//   describe        TITLE <title>, ID <id>, ICON <w>x<h> per pixmap, then ENTRY <label> for
//                   each entry of the exported menu (read with com.canonical.dbusmenu GetLayout)
//   activate        a single click on the item (Activate)
//   click <label>   chooses that menu entry (dbusmenu Event "clicked")
#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Flushes with std::endl after every line, so a test reading this process's output through a pipe
// sees each line at once rather than when the buffer fills.
void Say(const QString& line) {
  std::cout << line.toStdString() << std::endl;
}

// One node of a dbusmenu layout: its id, its property map (label, type and so on) and its child
// nodes, filled from the structure that GetLayout returns.
struct TMenuEntry {
  int Id = 0;
  QVariantMap Properties;
  QList<TMenuEntry> Children;
};

// Each child arrives wrapped in a variant whose content is again a QDBusArgument holding the same
// structure, so this operator calls itself on it and the recursion depth follows the menu's
// nesting.
const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuEntry& entry) {
  argument.beginStructure();
  argument >> entry.Id >> entry.Properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    TMenuEntry childEntry;
    child.variant().value<QDBusArgument>() >> childEntry;
    entry.Children.append(childEntry);
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

// One icon image as an item sends it: width, height and pixel bytes; only the two sizes are ever
// printed.
struct TIconPixmap {
  int Width = 0, Height = 0;
  QByteArray Bytes;
};

// Reads one (width, height, bytes) structure; Describe calls it once per element of the IconPixmap
// array.
const QDBusArgument& operator>>(const QDBusArgument& argument, TIconPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.Width >> pixmap.Height >> pixmap.Bytes;
  argument.endStructure();
  return argument;
}

}  // namespace

// Exported on the session bus with only scriptable members and all properties (see main), so the
// Q_SCRIPTABLE slots and signals plus the three properties make up its bus interface.
class TWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

 public:
  // Items_ holds the registered names in order of registration; a name registered twice is listed
  // twice until it leaves, when every copy is removed.
  QStringList Items() const { return Items_; }
  // Always reports a host, so an item that reads this property sees a tray present.
  bool HostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }
  // The most recently registered item; describe, activate and click all talk to this one, and the
  // GONE handler does not clear it.
  QString Service;

 public slots:
  // The trailing QDBusMessage parameter is filled by Qt with the incoming call, which gives the
  // sender's unique name; an item that passes a path such as "/StatusNotifierItem" is therefore
  // recorded under that sender name.
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    // The item names its bus name, or only its object path on the sender's connection.
    Service = service.startsWith('/') ? message.service() : service;
    Items_.append(Service);
    // Watching the name is what later produces the GONE line when the item's connection drops.
    Watcher_.addWatchedService(Service);
    Say("ITEM " + Service);
  }
  // A host registration is accepted and ignored; HostRegistered already answers true.
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

 signals:
  Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
  Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& service);
  Q_SCRIPTABLE void StatusNotifierHostRegistered();

 public:
  // Starts with no watched name and watches only for names leaving the bus; each name is added as
  // its item registers.
  TWatcher() : Watcher_(QString(), QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration) {
    connect(&Watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
      Items_.removeAll(service);
      Watcher_.removeWatchedService(service);
      Say("GONE " + service);
    });
  }

  // Maps one input line to one action; an empty or unknown line does nothing.
  void Command(const std::string& line) {
    if (line == "describe") Describe();
    else if (line == "activate") Item().call(QStringLiteral("Activate"), 0, 0);
    else if (line.rfind("click ", 0) == 0) Click(QString::fromStdString(line.substr(6)));
    // Printed after every line, handled or not, so the test can always wait for DONE after each
    // command it sends.
    Say("DONE");
  }

 private:
  // A proxy made afresh for each call, on the fixed path /StatusNotifierItem of the current
  // Service.
  QDBusInterface Item() const {
    return QDBusInterface(Service, QStringLiteral("/StatusNotifierItem"), kItemInterface, QDBusConnection::sessionBus());
  }
  // Reads one property through Properties.Get; on an error reply (no such item or property) it
  // returns an invalid QVariant, which prints as an empty string or yields an empty path.
  QVariant ItemProperty(const char* name) const {
    QDBusInterface properties(Service, QStringLiteral("/StatusNotifierItem"), kProperties, QDBusConnection::sessionBus());
    QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), kItemInterface, QString::fromLatin1(name));
    return reply.isValid() ? reply.value().variant() : QVariant();
  }
  // GetLayout is asked for the whole tree (parent 0, depth -1, all properties); its reply is
  // (revision, layout), hence argument 1. An error or short reply gives an empty list, and only
  // the top-level entries are returned.
  QList<TMenuEntry> MenuEntries() const {
    const QString path = ItemProperty("Menu").value<QDBusObjectPath>().path();
    QDBusInterface menu(Service, path, kMenuInterface, QDBusConnection::sessionBus());
    QDBusMessage reply = menu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
    TMenuEntry root;
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    return root.Children;
  }
  // Prints TITLE, ID, one ICON line per pixmap in the array's order, then one ENTRY line per
  // top-level menu entry.
  void Describe() const {
    Say("TITLE " + ItemProperty("Title").toString());
    Say("ID " + ItemProperty("Id").toString());
    const QDBusArgument pixmaps = ItemProperty("IconPixmap").value<QDBusArgument>();
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
      TIconPixmap pixmap;
      pixmaps >> pixmap;
      Say(QStringLiteral("ICON %1x%2").arg(pixmap.Width).arg(pixmap.Height));
    }
    pixmaps.endArray();
    // Entries whose type is "separator" get no ENTRY line, and children of submenus are never
    // listed.
    for (const TMenuEntry& entry : MenuEntries())
      if (entry.Properties.value(QStringLiteral("type")).toString() != QStringLiteral("separator"))
        Say("ENTRY " + entry.Properties.value(QStringLiteral("label")).toString());
  }
  // Sends Event(id, "clicked", variant 0, timestamp 0) to every top-level entry whose label
  // matches exactly, so two entries with one label are both clicked and a label that matches none
  // sends nothing.
  void Click(const QString& label) const {
    const QString path = ItemProperty("Menu").value<QDBusObjectPath>().path();
    QDBusInterface menu(Service, path, kMenuInterface, QDBusConnection::sessionBus());
    for (const TMenuEntry& entry : MenuEntries())
      if (entry.Properties.value(QStringLiteral("label")).toString() == label)
        menu.call(QStringLiteral("Event"), entry.Id, QStringLiteral("clicked"),
                  QVariant::fromValue(QDBusVariant(0)), 0u);
  }

  QStringList Items_;
  QDBusServiceWatcher Watcher_;
};

// The object is exported before the name is claimed, so any caller that can see the name can
// already reach the object; failure of either step ends with status 1.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  TWatcher watcher;
  if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                          QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
    std::fprintf(stderr, "fake_sni_watcher: no session bus, or the name is taken\n");
    return 1;
  }
  // Standard input is watched by a socket notifier, so command lines are handled inside Qt's event
  // loop between bus messages; once getline fails (end of input), the loop quits.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) QCoreApplication::quit();
    else watcher.Command(line);
  });
  // Printed only once the name is owned, so the test can wait for READY before it starts the item
  // under test.
  Say("READY");
  return application.exec();
}

#include "fake_sni_watcher.moc"
