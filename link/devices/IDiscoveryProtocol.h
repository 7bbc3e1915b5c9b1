#pragma once

#include <QList>
#include <QObject>

class Device;
class IFeedback;

// A way of finding the fixtures on the line. The discovery command runs every protocol
// in turn on one shared list; each appends the devices it found (heap objects that the
// list's owner takes over) and may merge with or replace what earlier protocols put
// there. Then it gives every protocol, in the same order, the list as they all left it,
// so that a protocol reads what it asks of its own devices only once the others have taken
// over those that are the same fixture as one of theirs. Runs on the command thread.
class IDiscoveryProtocol
{
public:
    virtual ~IDiscoveryProtocol() = default;
    virtual void Discover(QList<Device*>* devices, IFeedback* feedback) = 0;
    // Reads what this protocol asks of its devices still in `devices`. Nothing by default.
    virtual void ReadFound(QList<Device*>* devices, IFeedback* feedback)
    {
        Q_UNUSED(devices);
        Q_UNUSED(feedback);
    }
};

// Protocol objects that are QObjects answer qobject_cast to this interface by name.
Q_DECLARE_INTERFACE(IDiscoveryProtocol, "IDiscoveryProtocol")
