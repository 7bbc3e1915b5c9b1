// The Tarvo discovery: resetting the lamp fixtures' discovery state, the search
// (TarvoDiscoverySearch over probes and extinguish exchanges), and the readers that fill
// each TarvoDevice found.
#include "firmware/TarvoProtocol.h"

#include "firmware/TarvoDefs.h"
#include "firmware/TarvoDevice.h"
#include "firmware/TarvoDiscoverySearch.h"
#include "link/devices/DiscoveryGiveUps.h"
#include "link/rdm/RDMProtocol.h"
#include "link/rdm/RdmText.h"
#include "link/transport/IRdmLink.h"
#include "platform/system/Clock.h"

using namespace tarvo;
using rdm::Hex;
using rdm::Report;

namespace {

// A parameter record: number, two value bytes.
constexpr int kParamRecordSize = 3;
// An information record: number, five value bytes.
constexpr int kInfoRecordSize = 6;

// Fills the %1 placeholder of a Latin-1 message with the device's whole unique id, formatted by
// Hex.
QString DeviceText(const char* text, const Device* device)
{
    return QString::fromLatin1(text).arg(Hex(device->GetUniqueId()));
}

// Decodes one parameter record: byte 0 is the parameter number and byte 1 the value, except number
// 1, whose two value bytes are read together as a 16-bit DMX address. Numbers with no case, such
// as 2, 10, 18 or anything above 19, are dropped without a trace. For example, a record of {1,
// 0x00, 0x2A} goes to SetDmxAddress with the word read from bytes 1 and 2.
void StoreParamRecord(TarvoDevice* device, const quint8* record)
{
    const quint8 value = record[1];
    switch (record[0]) {
    case 0: device->SetDmxPersonality(value); break;
    case 1: device->SetDmxAddress(RDMProtocol::ReadUInt16(record + 1)); break;
    case 3: device->SetPanTiltSwap(value); break;
    case 4: device->SetPanInvert(value); break;
    case 5: device->SetTiltInvert(value); break;
    case 6: device->SetDisplayInvert(value); break;
    case 7: device->SetDisplayOn(value); break;
    case 8: device->SetLampLimit(value); break;
    case 9: device->SetFixtureType(value); break;
    case 11: device->SetLampStatus(value); break;
    case 12: device->SetPresetPlaying(value); break;
    case 13: device->SetMode(value); break;
    case 14: device->SetShutdownTime(value); break;
    case 15: device->SetDataLossTime(value); break;
    case 16: device->SetEncoderDisable(value); break;
    case 17: device->SetLensType(value); break;
    case 19: device->SetFastMode(value); break;
    default: break;
    }
}

// Maps one selector onto the 3 by 4 sensor and reading tables. Selector 6 gives sensors[6 % 4] =
// Head1 and readings[6 / 4] = Minimum.
void StoreTemperature(TarvoDevice* device, quint8 selector, qint32 celsius)
{
    using Sensor = TarvoDevice::Sensor;
    using Reading = TarvoDevice::Reading;
    // Selectors 0-3 are the current values, 4-7 the minima, 8-11 the maxima, each in the
    // order PCB1, PCB2, Head1, Head2.
    if (selector >= 12)
        return;
    // Rows follow the selector groups of four: current, then minima, then maxima. The early return
    // for selectors of 12 and above keeps both indexes inside these tables.
    static const Reading readings[] = {Reading::Current, Reading::Minimum, Reading::Maximum};
    static const Sensor sensors[] = {Sensor::Pcb1, Sensor::Pcb2, Sensor::Head1, Sensor::Head2};
    device->SetTemperature(sensors[selector % 4], readings[selector / 4], celsius);
}

// Decodes one six-byte information record. Byte 0 is the number, byte1 is the first value byte,
// and word is the first two value bytes read together. Each case takes whichever of these it
// needs, and unknown numbers are ignored.
void StoreInfoRecord(TarvoDevice* device, const quint8* record)
{
    const quint8 byte1 = record[1];
    const quint16 word = RDMProtocol::ReadUInt16(record + 1);
    switch (record[0]) {
    case 0: device->SetDeviceType(byte1); break;
    case 1: device->SetAuxiliary1(byte1); break;
    case 2: device->SetMode(byte1); break;
    // The temperature record packs a selector in byte 1 and a signed 32-bit reading in bytes 2 to
    // 5, which uses the whole record.
    case 3: StoreTemperature(device, byte1, qint32(RDMProtocol::ReadUInt32(record + 2))); break;
    case 4: device->SetLampStatus(word); break;
    case 5: device->SetLampHours(word); break;
    case 6: device->SetLampStrikes(word); break;
    case 7: device->SetDeviceHours(word); break;
    case 8:
        // The three version bytes are weighted as hex digits and printed in hex. Bytes {1, 2, 3}
        // give 0x123, shown as "v123". Byte 4 carries the build status.
        device->SetSoftwareVersion(QStringLiteral("v%1").arg(record[1] * 256 + record[2] * 16 + record[3], 0, 16));
        device->SetBuildStatus(record[4]);
        break;
    case 13: device->SetAuxiliary3(byte1); break;
    case 14: device->SetVoltage(word); break;
    case 15: device->SetCurrentValue(word); break;
    case 16: device->SetLampSensor1(word); break;
    case 17: device->SetLampSensor2(word); break;
    case 18: device->SetFrequency(word); break;
    case 19:
        // Only fan indexes 0 to 4 are stored, with the speed in byte 2. Any other index drops the
        // record before it can reach the TarvoDevice::Fan conversion.
        if (byte1 < 5)
            device->SetFanSpeed(TarvoDevice::Fan(byte1), record[2]);
        break;
    case 21: device->SetDmxFootprint(word); break;
    default: break;
    }
}

// Walks `length` bytes of records of `size` bytes through `store`; false when the data do
// not end on a record boundary (the whole records before the rest are stored).
template <typename Store>
bool StoreRecords(const quint8* data, int length, int size, Store store)
{
    // Empty data (length 0) stores nothing and returns true. Both callers reject a length of 0 or
    // less before they get here.
    for (int at = 0; at < length; at += size) {
        // A short tail stops the walk. For length 7 and size 3, the records at 0 and 3 are stored,
        // then 1 byte is left at 6, so the result is false.
        if (length - at < size)
            return false;
        store(data + at);
    }
    return true;
}

} // namespace

// The search's view of the line: this protocol's probe and extinguish exchanges.
class TarvoSearchLine : public TarvoDiscoverySearch::ILine
{
public:
    // Keeps only a pointer, so the protocol must outlive this line object. SearchRange makes both
    // on its stack for a single search.
    explicit TarvoSearchLine(TarvoProtocol* protocol) : protocol_(protocol) {}

    // Any reply counts, a garbled one (several fixtures at once) too.
    bool Probe(quint32 low) override
    {
        // Only whether a reply came matters. Request returns -1 for a bad checksum, and that is
        // non-zero, so a collision of several fixtures still makes the range count as answered.
        quint8 reply[kTalkbackReplyRoom];
        return protocol_->Request(kCommand, SubProbe, low, 0, reply, kTalkbackReplyRoom) != 0;
    }
    // The send result is ignored; IsExtinguished is what confirms the fixture went quiet.
    void Extinguish(quint32 id) override { protocol_->SendPacket(kCommand, SubExtinguish, id, nullptr, 0); }
    bool IsExtinguished(quint32 id) override
    {
        quint8 reply[TarvoProtocol::kRequestReplyRoom];
        // Here too any non-zero result, a checksum failure included, counts as the fixture
        // confirming it is quiet.
        return protocol_->Request(kCommand, SubExtinguishCheck, id, 0, reply, TarvoProtocol::kRequestReplyRoom) != 0;
    }

private:
    TarvoProtocol* protocol_;
};

void TarvoProtocol::Discover(QList<Device*>* devices, IFeedback* feedback)
{
    Report(feedback, QStringLiteral("Tarvo Discovery: Starting.."), FeedbackNormal);
    // Checked before any reset goes out. Without a widget there is no search and no "Finished!"
    // line.
    if (!Link()) {
        Report(feedback, QStringLiteral(" Tarvo Discovery: No communication device detected"), FeedbackError);
        return;
    }
    Report(feedback, QStringLiteral(" Tarvo Discovery: Resetting Tarvo devices"), FeedbackNormal);
    // Every code is sent once per round, kClearRounds times over. A single failed send ends
    // discovery at once, without searching.
    for (int round = 0; round < kClearRounds; ++round) {
        for (quint32 code : kClearCodes) {
            if (!SendCommandWord(code)) {
                Report(feedback, QStringLiteral(" Tarvo Discovery: Error resetting Tarvo devices"), FeedbackError);
                return;
            }
        }
    }
    // Gives the fixtures kSettleMs after the resets, before the first probe.
    platform::Clock::SleepMs(kSettleMs);

    QList<Device*> found;
    // The whole 32-bit id space. The new devices arrive in the order found, which is highest id
    // first.
    SearchRange(&found, 0, 0xFFFF'FFFFu, feedback);
    // The type now: an RDM fixture that is the same lamp takes its model from it. The
    // talkback reads wait for ReadFound (the LED families' boards answer the search and
    // the type, but have no lamp values to give).
    for (Device* device : found) {
        // A failed type read leaves the device in the list, just without a model id.
        if (auto* lamp = qobject_cast<TarvoDevice*>(device))
            GetDeviceType(lamp, feedback);
    }
    // The new devices are handed to the caller's list. With no list to take them, they are deleted
    // here so that none is leaked.
    if (devices)
        devices->append(found);
    else
        qDeleteAll(found);
    Report(feedback, QStringLiteral(" Tarvo Discovery: Finished!"), FeedbackNormal);
}

// Runs after RDM discovery has taken non-lamp boards out of the list. It only reads, and never
// adds or removes entries.
void TarvoProtocol::ReadFound(QList<Device*>* devices, IFeedback* feedback)
{
    if (!devices)
        return;
    for (Device* device : *devices) {
        // Checked before each device, so a stop leaves the remaining devices unread.
        if (platform::Clock::StopRequested())
            return;
        // Devices of other protocols in the same list are passed over.
        auto* lamp = qobject_cast<TarvoDevice*>(device);
        if (!lamp)
            continue;
        // Each read stands alone: a fixture that misses one still gives the other.
        GetAllParams(lamp, feedback);
        GetAllInfo(lamp, feedback);
    }
}

bool TarvoProtocol::SearchRange(QList<Device*>* found, quint32 low, quint32 high, IFeedback* feedback)
{
    // The line and the search live only for this call, so no search state is kept between
    // discoveries.
    TarvoSearchLine line(this);
    TarvoDiscoverySearch search(&line, feedback);
    search.Search(low, high);
    // Each fixture that would not go quiet is recorded as a give-up, even when no list was passed.
    for (quint32 id : search.Unquenched())
        DiscoveryGiveUps::Note(id, QStringLiteral("it would not go quiet for the lamps' search"));
    // With no list, the search still runs and its give-ups are still noted, but no devices are
    // made.
    if (!found)
        return false;
    for (quint32 id : search.Found()) {
        auto* device = new TarvoDevice();
        // Only the 32-bit wire id is known at this point; the model and values come from the later
        // reads.
        device->SetUniqueId(id, 0);
        found->append(device);
    }
    // The result carries no information: it is false after a full search too.
    return false;
}

// Builds the request itself rather than going through Request. Byte 0 is the command, byte 1 the
// sub-command, then the id from byte 2 on, and the checksum in the last two bytes.
bool TarvoProtocol::GetDeviceType(TarvoDevice* device, IFeedback* feedback)
{
    if (!device)
        return false;
    Report(feedback, DeviceText("Tarvo Discovery: Getting device type for 0x%1", device), FeedbackNormal);
    quint8 request[kRequestSize] = {};
    request[0] = kCommand;
    request[1] = SubDeviceType;
    PutId(request + 2, quint32(device->GetUniqueId()));
    FillChecksum(request, kRequestSize);
    // The link is looked up after the packet is built. A missing widget fails here with its own
    // error line.
    IRdmLink* link = Link();
    if (!link) {
        Report(feedback, QStringLiteral(" Error: No communication device detected"), FeedbackError);
        return false;
    }
    // One try only: the type is read again at the next discovery.
    quint8 reply[kDeviceTypeReplyRoom] = {};
    // Stays 0 when the send is refused, which leads to the failure report below.
    int received = 0;
    if (link->SendRdmReadPacket(request, kRequestSize, kDeviceTypeReplyRoom, kSendTimeoutMs)) {
        // Waits kDeviceTypeWaitMs for the fixture to finish its reply before reading it.
        platform::Clock::SleepMs(kDeviceTypeWaitMs);
        received = link->ReceiveRdmPacket(reply, kDeviceTypeReplyRoom, nullptr, kDeviceTypeTimeoutMs);
    }
    // A reply must be at least kRequestReplySize bytes, and the checksum held in bytes 10 and 11
    // must match the one recomputed over the reply.
    if (received >= kRequestReplySize && RequestReplyChecksum(reply) == RDMProtocol::ReadUInt16(reply + 10)) {
        // Only the answer byte is kept, as the model id.
        device->SetDeviceModelId(reply[kReplyAnswerOffset]);
        return true;
    }
    Report(feedback, DeviceText(" Tarvo Discovery: Error: Failed getting device type for 0x%1", device), FeedbackError);
    return false;
}

bool TarvoProtocol::GetAllParams(TarvoDevice* device, IFeedback* feedback)
{
    if (!device)
        return false;
    quint8 data[kTalkbackReplyRoom];
    // kAllValues asks for every parameter in one talkback. A result of 0 or less is a failure.
    const int length = TalkbackParam(device, kAllValues, data, kTalkbackReplyRoom, feedback);
    if (length <= 0) {
        // Reported as a warning, with normal status rather than error, because ReadFound goes on
        // to the information read regardless.
        Report(feedback, DeviceText(" Tarvo Discovery: Warning: Failed getting all params for 0x%1", device),
               FeedbackNormal);
        return false;
    }
    // Three-byte records. A trailing partial record makes the result false after the whole ones
    // are stored.
    return StoreRecords(data, length, kParamRecordSize, [device](const quint8* record) { StoreParamRecord(device, record); });
}

bool TarvoProtocol::GetAllInfo(TarvoDevice* device, IFeedback* feedback)
{
    if (!device)
        return false;
    quint8 data[kTalkbackReplyRoom];
    // The same exchange as GetAllParams, but for information values, split into six-byte records.
    const int length = Talkback(device, kAllValues, data, kTalkbackReplyRoom, feedback);
    if (length <= 0) {
        Report(feedback, DeviceText(" Tarvo Discovery: Warning: Failed getting all info for 0x%1", device),
               FeedbackNormal);
        return false;
    }
    return StoreRecords(data, length, kInfoRecordSize, [device](const quint8* record) { StoreInfoRecord(device, record); });
}

// ---- single values ---------------------------------------------------------------------

bool TarvoProtocol::ReadValue(TarvoDevice* device, quint8 parameter, const char* before, const char* warning,
                              const std::function<void(quint16)>& store, IFeedback* feedback)
{
    // Shared by the single-value readers. The device changes only when a value came.
    if (!device)
        return false;
    if (before)
        Report(feedback, DeviceText(before, device), FeedbackNormal);
    quint16 value = 0;
    // value is stored only on success, so the setter never sees the 0 it starts with.
    if (!ReadWord(device, parameter, &value, feedback)) {
        Report(feedback, DeviceText(warning, device), FeedbackNormal);
        return false;
    }
    store(value);
    return true;
}

bool TarvoProtocol::GetDmxAddress(TarvoDevice* device, IFeedback* feedback)
{
    // Parameter numbers here match the numbers used by StoreParamRecord.
    return ReadValue(device, 1, "Tarvo Discovery: Getting Dmx adress for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting Dmx address for 0x%1",
                     [device](quint16 v) { device->SetDmxAddress(v); }, feedback);
}

bool TarvoProtocol::GetDmxPersonality(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 0, "Tarvo Discovery: Getting Dmx personality for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting Dmx personality for 0x%1",
                     [device](quint16 v) { device->SetDmxPersonality(v); }, feedback);
}

bool TarvoProtocol::GetPanTiltSwap(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 3, "Tarvo Discovery: Getting pan/tilt swap for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting pan/tilt swap for 0x%1",
                     [device](quint16 v) { device->SetPanTiltSwap(v); }, feedback);
}

bool TarvoProtocol::GetPanInvert(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 4, "Tarvo Discovery: Getting pan invert for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting pan invert for 0x%1",
                     [device](quint16 v) { device->SetPanInvert(v); }, feedback);
}

bool TarvoProtocol::GetTiltInvert(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 5, "Tarvo Discovery: Getting tilt invert for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting tilt invert for 0x%1",
                     [device](quint16 v) { device->SetTiltInvert(v); }, feedback);
}

bool TarvoProtocol::GetDisplayInvert(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 6, "Tarvo Discovery: Getting display invert for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting display invert for 0x%1",
                     [device](quint16 v) { device->SetDisplayInvert(v); }, feedback);
}

bool TarvoProtocol::GetDisplayOn(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 7, "Tarvo Discovery: Getting display on for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting display on for 0x%1",
                     [device](quint16 v) { device->SetDisplayOn(v); }, feedback);
}

bool TarvoProtocol::GetLampLimit(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 8, "Tarvo Discovery: Getting lamp limit for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting lamp limit for 0x%1",
                     [device](quint16 v) { device->SetLampLimit(v); }, feedback);
}

bool TarvoProtocol::GetFixtureType(TarvoDevice* device, IFeedback* feedback)
{
    // Parameter 9 goes to the device model id here, whereas StoreParamRecord sends record 9 to
    // SetFixtureType.
    return ReadValue(device, 9, "Tarvo Discovery: Getting fixture type for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting fixture type for 0x%1",
                     [device](quint16 v) { device->SetDeviceModelId(v); }, feedback);
}

bool TarvoProtocol::GetLampState(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 11, "Tarvo Discovery: Getting lamp state for 0x%1",
                     " Tarvo Discovery: Warning: Failed getting lamp state for 0x%1",
                     [device](quint16 v) { device->SetLampStatus(v); }, feedback);
}

bool TarvoProtocol::GetShutdownTime(TarvoDevice* device, IFeedback* feedback)
{
    // With no before text, only the warning is written, and only on failure.
    return ReadValue(device, 14, nullptr, " Tarvo Discovery: Warning: Failed getting shutdown time for 0x%1",
                     [device](quint16 v) { device->SetShutdownTime(v); }, feedback);
}

bool TarvoProtocol::GetDataLossTime(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 15, nullptr, " Tarvo Discovery: Warning: Failed getting dataloss time for 0x%1",
                     [device](quint16 v) { device->SetDataLossTime(v); }, feedback);
}

bool TarvoProtocol::GetEncoderDisable(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 16, nullptr, " Tarvo Discovery: Warning: Failed getting encoder disable for 0x%1",
                     [device](quint16 v) { device->SetEncoderDisable(v); }, feedback);
}

bool TarvoProtocol::GetLensType(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 17, nullptr, " Tarvo Discovery: Warning: Failed getting lens type for 0x%1",
                     [device](quint16 v) { device->SetLensType(v); }, feedback);
}

bool TarvoProtocol::GetFastMode(TarvoDevice* device, IFeedback* feedback)
{
    return ReadValue(device, 19, nullptr, " Tarvo Discovery: Warning: Failed getting fast mode for 0x%1",
                     [device](quint16 v) { device->SetFastMode(v); }, feedback);
}

bool TarvoProtocol::ReadInformation(TarvoDevice* device, quint8 parameter, int capacity, int minimum,
                                    const char* before, const char* warning,
                                    const std::function<void(const quint8*)>& store, IFeedback* feedback)
{
    if (!device)
        return false;
    if (before)
        Report(feedback, DeviceText(before, device), FeedbackNormal);
    // The buffer has the full talkback room, but Talkback is given the caller's smaller capacity,
    // so longer data are refused and return 0.
    quint8 data[kTalkbackReplyRoom];
    // Any result below minimum fails: both 0 from a failed exchange and a reply too short for the
    // value.
    if (Talkback(device, parameter, data, capacity, feedback) < minimum) {
        Report(feedback, DeviceText(warning, device), FeedbackNormal);
        return false;
    }
    // The store reads from the start of the data, so it relies on the minimum check above.
    store(data);
    return true;
}

bool TarvoProtocol::GetDmxFootprint(TarvoDevice* device, IFeedback* feedback)
{
    // Needs one byte and stores data[0] only.
    return ReadInformation(device, 21, 8, 1, nullptr, "Tarvo Discovery: Warning: Failed getting Dmx footprint for 0x%1",
                           [device](const quint8* data) { device->SetDmxFootprint(data[0]); }, feedback);
}

bool TarvoProtocol::GetDeviceHours(TarvoDevice* device, IFeedback* feedback)
{
    // Needs two bytes, which are read together as one 16-bit value.
    return ReadInformation(device, 7, 8, 2, "Tarvo Discovery: Getting device hours for 0x%1",
                           " Tarvo Discovery: Warning: Failed getting device hours for 0x%1",
                           [device](const quint8* data) { device->SetDeviceHours(RDMProtocol::ReadUInt16(data)); },
                           feedback);
}

bool TarvoProtocol::GetFirmwareVersion(TarvoDevice* device, IFeedback* feedback)
{
    return ReadInformation(device, 8, 16, 4, "Tarvo Discovery: Getting firmware version for 0x%1",
                           " Tarvo Discovery: Warning: Failed getting firmware version for 0x%1",
                           [device](const quint8* data) {
                               // Four digits, each weighted as a hex digit. Data {1, 2, 0, 5} give
                               // 0x1205, shown as "v1205".
                               const int version = data[0] * 4096 + data[1] * 256 + data[2] * 16 + data[3];
                               device->SetSoftwareVersion(QStringLiteral("v%1").arg(version, 0, 16));
                           },
                           feedback);
}
