// The standard E1.20 parameters of RDMProtocol: one transaction each, decoded into the
// fixture's RDMDevice.
#include "link/rdm/RDMProtocol.h"

#include "link/devices/RDMDevice.h"
#include "link/feedback/Feedback.h"
#include "link/rdm/RdmFixtureWatch.h"
#include "link/rdm/RdmText.h"

#include <QHash>

#include <mutex>

using namespace rdm;

namespace {

// An empty parameter block: the request carries no parameter data.
QByteArray NoData()
{
    return QByteArray();
}

// Two bytes that WriteUInt16 fills with `value`, for a SET that takes one 16-bit field.
QByteArray UInt16Data(quint16 value)
{
    QByteArray data(2, Qt::Uninitialized);
    RDMProtocol::WriteUInt16(reinterpret_cast<quint8*>(data.data()), value);
    return data;
}

// What the fixtures last confirmed of their identify state, by UID.
std::mutex identifyMutex;
// Shared by every thread that runs these requests, so each access takes identifyMutex; entries
// last until ForgetLastKnownIdentify.
QHash<quint64, bool> knownIdentify;

// Overwrites any earlier state for the UID.
void NoteIdentify(quint64 uid, bool identify)
{
    std::lock_guard lock(identifyMutex);
    knownIdentify.insert(uid, identify);
}

// A DEVICE_INFO record runs from the protocol version to the sensor count.
constexpr int kDeviceInfoLength = 19;
// Personality number (1) and footprint (2) come before the description.
constexpr int kPersonalityHeaderLength = 3;

// The parameters E1.20 requires of every responder. Any other is optional: a fixture may
// answer it NACK unknown PID, which is no fault of the fixture's.
bool IsRequired(quint16 pid)
{
    // Decides whether RunRequest reports a NACK unknown PID as an error or as a normal line.
    switch (pid) {
    case PidSupportedParameters:
    case PidDeviceInfo:
    case PidSoftwareVersionLabel:
    case PidDmxStartAddress:
    case PidIdentifyDevice:
        return true;
    default:
        return false;
    }
}

// E1.20's name of an optional parameter the engine reads.
QString OptionalParameterName(quint16 pid)
{
    // A function-local static, built once on first call; PIDs missing from it are shown by number
    // as "PID 0x" and their hex value.
    static const QMap<quint16, const char*> kNames = {
        {PidDeviceModelDescription, "DEVICE_MODEL_DESCRIPTION"},
        {PidManufacturerLabel, "MANUFACTURER_LABEL"},
        {PidDeviceLabel, "DEVICE_LABEL"},
        {PidFactoryDefaults, "FACTORY_DEFAULTS"},
        {PidBootSoftwareVersionLabel, "BOOT_SOFTWARE_VERSION_LABEL"},
        {PidDmxPersonalityDescription, "DMX_PERSONALITY_DESCRIPTION"},
        {PidDeviceHours, "DEVICE_HOURS"},
        {PidLampHours, "LAMP_HOURS"},
        {PidLampStrikes, "LAMP_STRIKES"},
        {PidLampState, "LAMP_STATE"},
        {PidLampOnMode, "LAMP_ON_MODE"},
        {PidDevicePowerCycles, "DEVICE_POWER_CYCLES"},
        {PidDisplayInvert, "DISPLAY_INVERT"},
        {PidDisplayLevel, "DISPLAY_LEVEL"},
        {PidPanInvert, "PAN_INVERT"},
        {PidTiltInvert, "TILT_INVERT"},
        {PidPanTiltSwap, "PAN_TILT_SWAP"},
        {PidPowerState, "POWER_STATE"},
    };
    const char* name = kNames.value(pid, nullptr);
    return name ? QLatin1String(name) : QStringLiteral("PID 0x%1").arg(Hex(pid));
}

} // namespace

// Sends one request to the fixture's UID and shrinks `answer` to the length the send reported.
// Only a NACK gets a line here, and only when there is feedback; every other result is left to the
// caller to report, and the result code is returned unchanged.
int RDMProtocol::RunRequest(RDMDevice* fixture, quint8 commandClass, quint16 pid, const QByteArray& request,
                            const char* nackMessage, QByteArray& answer, IFeedback* feedback)
{
    const quint64 uid = fixture->GetUniqueId();
    int length = int(answer.size());
    // SendRequest takes the UID as the two parts UidLow and UidHigh give; `length` goes in as the
    // buffer's size and comes back as the reply's length.
    const int result = SendRequest(UidLow(uid), UidHigh(uid), commandClass, pid, request.constData(),
                                   int(request.size()), answer.data(), &length, feedback);
    answer.truncate(length);
    if (result == ResponseNackReason && feedback) {
        // The reason code is the first two bytes of the NACK; an answer shorter than that reads as
        // reason 0.
        const quint16 reason = length >= 2 ? ReadUInt16(reinterpret_cast<const quint8*>(answer.constData())) : 0;
        // Example: NACK unknown PID to DEVICE_LABEL writes "does not support DEVICE_LABEL" as a
        // normal line, while the same NACK to DEVICE_INFO, which every responder must support,
        // writes the error message with its reason.
        if (reason == kNackUnknownPid && !IsRequired(pid)) {
            feedback->AddString(QStringLiteral(" Device 0x%1 does not support %2.").arg(Hex(uid), OptionalParameterName(pid)),
                                FeedbackNormal);
        } else {
            feedback->AddString(QString::fromLatin1(nackMessage).arg(Hex(uid), NackReasonText(reason)), FeedbackError);
        }
    }
    return result;
}

// A GET whose answer reaches `store` only after an ACK with at least `minLength` bytes, so each
// store may read its fixed offsets without checking the length again. Any other result,
// ACK_OVERFLOW included, returns false without storing.
bool RDMProtocol::RunGet(RDMDevice* fixture, quint16 pid, int capacity, const QByteArray& request,
                         int minLength, const char* nackMessage, const AnswerStore& store, IFeedback* feedback)
{
    if (!fixture)
        return false;
    // Zero-filled and `capacity` bytes long; RunRequest cuts it to what arrived.
    QByteArray answer(capacity, '\0');
    if (RunRequest(fixture, GetCommand, pid, request, nackMessage, answer, feedback) != ResponseAck)
        return false;
    // A short answer is a failure, never a read past what the fixture sent.
    if (answer.size() < minLength) {
        if (feedback)
            feedback->AddString(QStringLiteral(" Error! device (0x%1) : answer of %2 bytes is too short for PID(0x%3), "
                                               "expected %4!")
                                    .arg(Hex(fixture->GetUniqueId())).arg(answer.size()).arg(Hex(pid)).arg(minLength),
                                FeedbackError);
        return false;
    }
    // The store gets the answer's real length, which the text stores pass on to TextAnswer.
    store(reinterpret_cast<const quint8*>(answer.constData()), int(answer.size()));
    return true;
}

// A SET that succeeds only on ACK; whatever answer came is discarded.
bool RDMProtocol::RunSet(RDMDevice* fixture, quint16 pid, int capacity, const QByteArray& request,
                         const char* nackMessage, IFeedback* feedback)
{
    if (!fixture)
        return false;
    QByteArray answer(capacity, '\0');
    return RunRequest(fixture, SetCommand, pid, request, nackMessage, answer, feedback) == ResponseAck;
}

// The fixture's state and the shared record change only after the fixture acknowledged; a null
// fixture fails in RunSet before either is touched.
bool RDMProtocol::SetIdentify(RDMDevice* fixture, bool identify, IFeedback* feedback)
{
    // One byte: 1 to start identifying, 0 to stop.
    const QByteArray data(1, identify ? '\1' : '\0');
    if (!RunSet(fixture, PidIdentifyDevice, 60, data, " Device 0x%1 Failed Setting Identify: Nack Error %2!", feedback))
        return false;
    fixture->SetIdentify(identify);
    NoteIdentify(fixture->GetUniqueId(), identify);
    return true;
}

// Empty when no fixture with this UID has confirmed its state since the last
// ForgetLastKnownIdentify; otherwise the value from its latest acknowledged SET or its latest GET
// answer.
std::optional<bool> RDMProtocol::LastKnownIdentify(quint64 uid)
{
    std::lock_guard lock(identifyMutex);
    const auto known = knownIdentify.constFind(uid);
    return known != knownIdentify.constEnd() ? std::optional<bool>(*known) : std::nullopt;
}

void RDMProtocol::ForgetLastKnownIdentify()
{
    std::lock_guard lock(identifyMutex);
    // Every UID's record is dropped at once, so LastKnownIdentify answers empty for all until
    // fixtures confirm again.
    knownIdentify.clear();
}

// As with SetIdentify, the fixture's start address changes only after an ACK.
bool RDMProtocol::SetDmxStartAddress(RDMDevice* fixture, quint16 address, IFeedback* feedback)
{
    if (!RunSet(fixture, PidDmxStartAddress, 50, UInt16Data(address),
                " Device 0x%1 Failed Setting Dmx Start Address: Nack Error %2!", feedback))
        return false;
    fixture->SetDmxStartAddress(address);
    return true;
}

// Reads SUPPORTED_PARAMETERS, asking again while the fixture answers ACK_OVERFLOW and adding each
// answer's PIDs to the fixture.
bool RDMProtocol::GetSupportedParameters(RDMDevice* fixture, IFeedback* feedback)
{
    if (!fixture)
        return false;
    // The UID text is built once for the error lines of every round.
    const QString uid = Hex(fixture->GetUniqueId());
    for (int round = 0;; ++round) {
        // Rounds run from 0 to kMaxOverflowRounds, so up to kMaxOverflowRounds + 1 requests are
        // sent before giving up with an error; PIDs added in earlier rounds stay on the fixture.
        if (round > kMaxOverflowRounds) {
            if (feedback)
                feedback->AddString(QStringLiteral(" Device 0x%1 Failed Getting Supported Parameters: over %2 overflow responses!")
                                        .arg(uid).arg(kMaxOverflowRounds),
                                    FeedbackError);
            return false;
        }
        // A fresh 255-byte buffer each round, so one overflow answer never mixes with the one
        // before.
        QByteArray answer(255, '\0');
        const int result = RunRequest(fixture, GetCommand, PidSupportedParameters, NoData(),
                                      " Device 0x%1 Failed Getting Supported Parameters: Nack Error %2!", answer, feedback);
        // RunRequest has already written the NACK line.
        if (result == ResponseNackReason)
            return false;
        // Any result other than ACK, ACK_OVERFLOW or a NACK with a reason is reported as no
        // response.
        if (result != ResponseAck && result != ResponseAckOverflow) {
            if (feedback)
                feedback->AddString(QStringLiteral(" Device 0x%1 Failed Getting Supported Parameters: No response!").arg(uid),
                                    FeedbackError);
            return false;
        }
        const quint8* data = reinterpret_cast<const quint8*>(answer.constData());
        // Each PID is two bytes; an odd trailing byte is ignored, so a 5-byte answer yields two
        // PIDs.
        for (int i = 0; i + 1 < answer.size(); i += 2) {
            const quint16 pid = ReadUInt16(data + i);
            fixture->AddSupportedParameter(pid, QString(QChar(pid)));
        }
        // ACK ends the list; ACK_OVERFLOW means the fixture holds more, and the loop asks again.
        if (result != ResponseAckOverflow)
            return true;
    }
}

// Reads the standard parameters of each RDM fixture in the list, one fixture at a time. Failed
// reads are reported by the getters but never stop the loop, and the method returns true in every
// case, a null list included.
bool RDMProtocol::UpdateDeviceInformation(QList<Device*>* fixtures, IFeedback* feedback)
{
    using Getter = bool (RDMProtocol::*)(RDMDevice*, IFeedback*);
    // The supported parameters worth asking for, by PID; any other PID is skipped.
    static const QMap<quint16, Getter> kOptionalGetters = {
        {PidDeviceModelDescription, &RDMProtocol::GetDeviceModelDescription},
        {PidManufacturerLabel, &RDMProtocol::GetManufacturerLabel},
        {PidDeviceLabel, &RDMProtocol::GetDeviceLabel},
        {PidFactoryDefaults, &RDMProtocol::GetFactoryDefaults},
        {PidBootSoftwareVersionLabel, &RDMProtocol::GetBootSoftwareVersionLabel},
        {PidDmxPersonalityDescription, &RDMProtocol::GetPersonalityDescription},
        {PidDeviceHours, &RDMProtocol::GetDeviceHours},
        {PidLampHours, &RDMProtocol::GetLampHours},
        {PidLampStrikes, &RDMProtocol::GetLampStrikes},
        {PidLampState, &RDMProtocol::GetLampState},
        {PidLampOnMode, &RDMProtocol::GetLampOnMode},
        {PidDevicePowerCycles, &RDMProtocol::GetDevicePowerCycles},
        {PidDisplayInvert, &RDMProtocol::GetDisplayInvert},
        {PidDisplayLevel, &RDMProtocol::GetDisplayLevel},
        {PidPanInvert, &RDMProtocol::GetPanInvert},
        {PidTiltInvert, &RDMProtocol::GetTiltInvert},
        {PidPanTiltSwap, &RDMProtocol::GetPanTiltSwap},
        {PidPowerState, &RDMProtocol::GetPowerState},
    };

    // When there is feedback, the count line is written even for a null list, as 0 devices.
    const int count = fixtures ? int(fixtures->size()) : 0;
    if (feedback)
        feedback->AddString(QStringLiteral("\n Updating device information for %1 devices").arg(count), FeedbackNormal);
    if (!fixtures)
        return true;
    // Null outside a discovery, in which case no fixture is skipped; each fixture is checked only
    // once, before its first request.
    const RdmFixtureWatch* watch = RdmFixtureWatch::Current();
    for (Device* device : *fixtures) {
        // Entries that are not RDMDevice are skipped.
        RDMDevice* fixture = qobject_cast<RDMDevice*>(device);
        // A fixture the discovery has given up on keeps what was read of it already.
        if (!fixture || (watch && watch->IsGivenUp(fixture->GetUniqueId())))
            continue;
        // DEVICE_INFO comes first: it sets the personality that the personality description
        // request carries, and a successful GET DMX_START_ADDRESS afterwards replaces the start
        // address it decoded.
        GetDeviceInfo(fixture, feedback);
        GetSoftwareVersionLabel(fixture, feedback);
        GetDmxStartAddress(fixture, feedback);
        GetIdentify(fixture, feedback);
        // The optional parameters are read only after SUPPORTED_PARAMETERS, since the loop below
        // takes its PIDs from the fixture's list; a PID without a getter in kOptionalGetters is
        // left unread.
        GetSupportedParameters(fixture, feedback);
        for (quint16 pid : fixture->SupportedParameters()) {
            const Getter getter = kOptionalGetters.value(pid, nullptr);
            if (getter)
                (this->*getter)(fixture, feedback);
        }
    }
    return true;
}

bool RDMProtocol::GetDmxStartAddress(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidDmxStartAddress, 50, NoData(), 2,
                  " Device 0x%1 Failed Getting Dmx Start Address: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetDmxStartAddress(ReadUInt16(data)); }, feedback);
}

// The request names the personality from the fixture's last DEVICE_INFO. The answer is a
// personality byte, a two-byte footprint and then the description: a 10-byte answer gives a
// footprint from bytes 1 and 2 and 7 bytes of text.
bool RDMProtocol::GetPersonalityDescription(RDMDevice* fixture, IFeedback* feedback)
{
    if (!fixture)
        return false;
    const QByteArray request(1, char(fixture->GetPersonality()));
    return RunGet(fixture, PidDmxPersonalityDescription, 255, request, kPersonalityHeaderLength,
                  " Device 0x%1 Failed Getting Dmx Personality Description: Nack Error %2!",
                  [fixture](const quint8* data, int length) {
                      fixture->SetPersonalityDescription(TextAnswer(data + kPersonalityHeaderLength,
                                                                    length - kPersonalityHeaderLength));
                      fixture->SetFootprint(ReadUInt16(data + 1));
                  },
                  feedback);
}

bool RDMProtocol::GetDeviceModelDescription(RDMDevice* fixture, IFeedback* feedback)
{
    // With a minimum of 0, an empty answer stores an empty description.
    return RunGet(fixture, PidDeviceModelDescription, 60, NoData(), 0,
                  " Device 0x%1 Failed Getting Model Description: Nack Error %2!",
                  [fixture](const quint8* data, int length) { fixture->SetModelDescription(TextAnswer(data, length)); },
                  feedback);
}

bool RDMProtocol::GetManufacturerLabel(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidManufacturerLabel, 60, NoData(), 0,
                  " Device 0x%1 Failed Getting Manufacturer label: Nack Error %2!",
                  [fixture](const quint8* data, int length) { fixture->SetManufacturerLabel(TextAnswer(data, length)); },
                  feedback);
}

bool RDMProtocol::GetDeviceLabel(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidDeviceLabel, 60, NoData(), 0, " Device 0x%1 Failed Getting Device label: Nack Error %2!",
                  [fixture](const quint8* data, int length) { fixture->SetDeviceLabel(TextAnswer(data, length)); },
                  feedback);
}

bool RDMProtocol::GetFactoryDefaults(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidFactoryDefaults, 60, NoData(), 1,
                  " Device 0x%1 Failed Getting Factory Defaults: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetFactoryDefaults(data[0] != 0); }, feedback);
}

bool RDMProtocol::GetSoftwareVersionLabel(RDMDevice* fixture, IFeedback* feedback)
{
    // After a successful read, writes one normal line naming the fixture's software version.
    const bool ok = RunGet(fixture, PidSoftwareVersionLabel, 50, NoData(), 0,
                           " Device 0x%1 Failed Getting Software version label: Nack Error %2!",
                           [fixture](const quint8* data, int length) {
                               fixture->SetSoftwareVersionLabel(TextAnswer(data, length));
                           },
                           feedback);
    if (ok && feedback)
        feedback->AddString(QStringLiteral(" Software version is %1").arg(fixture->GetSoftwareVersion()), FeedbackNormal);
    return ok;
}

bool RDMProtocol::GetBootSoftwareVersionLabel(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidBootSoftwareVersionLabel, 60, NoData(), 0,
                  " Device 0x%1 Failed Get Boot Version: Nack Error %2!",
                  [fixture](const quint8* data, int length) { fixture->SetBootVersionLabel(TextAnswer(data, length)); },
                  feedback);
}

bool RDMProtocol::GetDeviceHours(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidDeviceHours, 60, NoData(), 4, " Device 0x%1 Failed Getting Device hours: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetDeviceHours(ReadUInt32(data)); }, feedback);
}

bool RDMProtocol::GetLampHours(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidLampHours, 60, NoData(), 4, " Device 0x%1 Failed Getting lamp hours: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetLampHours(ReadUInt32(data)); }, feedback);
}

bool RDMProtocol::GetLampStrikes(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidLampStrikes, 60, NoData(), 4, " Device 0x%1 Failed Getting lamp strikes: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetLampStrikes(ReadUInt32(data)); }, feedback);
}

bool RDMProtocol::GetLampState(RDMDevice* fixture, IFeedback* feedback)
{
    // Single-byte answers such as this one are stored as read; the invert and swap flags below
    // turn any nonzero byte into true.
    return RunGet(fixture, PidLampState, 60, NoData(), 1, " Device 0x%1 Failed Getting Lamp state: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetLampState(data[0]); }, feedback);
}

bool RDMProtocol::GetLampOnMode(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidLampOnMode, 60, NoData(), 1, " Device 0x%1 Failed Getting Lamp On Mode: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetLampOnMode(data[0]); }, feedback);
}

bool RDMProtocol::GetDevicePowerCycles(RDMDevice* fixture, IFeedback* feedback)
{
    // Four bytes are read and only the low 16 bits kept: 70000 power cycles are stored as 4464.
    return RunGet(fixture, PidDevicePowerCycles, 60, NoData(), 4,
                  " Device 0x%1 Failed Getting Device Power Cycles: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetPowerCycles(quint16(ReadUInt32(data))); }, feedback);
}

bool RDMProtocol::GetDisplayInvert(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidDisplayInvert, 60, NoData(), 1, " Device 0x%1 Failed Getting Display Invert: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetDisplayInvert(data[0]); }, feedback);
}

bool RDMProtocol::GetDisplayLevel(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidDisplayLevel, 60, NoData(), 1, " Device 0x%1 Failed Getting Display Level: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetDisplayLevel(data[0]); }, feedback);
}

bool RDMProtocol::GetPanInvert(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidPanInvert, 60, NoData(), 1, " Device 0x%1 Failed Getting Pan Invert: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetPanInvert(data[0] != 0); }, feedback);
}

bool RDMProtocol::GetTiltInvert(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidTiltInvert, 60, NoData(), 1, " Device 0x%1 Failed Getting Tilt Invert: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetTiltInvert(data[0] != 0); }, feedback);
}

bool RDMProtocol::GetPanTiltSwap(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidPanTiltSwap, 60, NoData(), 1, " Device 0x%1 Failed Getting Pan Tilt Swap: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetPanTiltSwap(data[0] != 0); }, feedback);
}

bool RDMProtocol::GetPowerState(RDMDevice* fixture, IFeedback* feedback)
{
    return RunGet(fixture, PidPowerState, 60, NoData(), 1, " Device 0x%1 Failed Getting Power State: Nack Error %2!",
                  [fixture](const quint8* data, int) { fixture->SetPowerState(data[0]); }, feedback);
}

// The personality description is requested only after DEVICE_INFO succeeded, and the result is
// that of the second read.
bool RDMProtocol::GetDeviceInfo(RDMDevice* fixture, IFeedback* feedback)
{
    const bool ok = RunGet(fixture, PidDeviceInfo, 60, NoData(), kDeviceInfoLength,
                           " Device 0x%1 Failed Getting Device Info: Nack Error %2!",
                           [this, fixture](const quint8* data, int length) { DecodeDeviceInfo(data, length, fixture); },
                           feedback);
    if (!ok)
        return false;
    return GetPersonalityDescription(fixture, feedback);
}

bool RDMProtocol::GetIdentify(RDMDevice* fixture, IFeedback* feedback)
{
    // The answer goes both to the fixture and to the shared identify record that LastKnownIdentify
    // reads.
    return RunGet(fixture, PidIdentifyDevice, 60, NoData(), 1, " Device 0x%1 Failed Getting Identify: Nack Error %2!",
                  [fixture](const quint8* data, int) {
                      fixture->SetIdentify(data[0] != 0);
                      NoteIdentify(fixture->GetUniqueId(), data[0] != 0);
                  },
                  feedback);
}

// Decodes the fixed 19-byte DEVICE_INFO record, checking the length itself rather than relying on
// RunGet's minimum. Layout by offset: 2-3 model id, 4-5 product category, 6-9 software version id,
// 10-11 footprint, 12 current personality, 14-15 start address, 16-17 sub-device count, 18 sensor
// count.
bool RDMProtocol::DecodeDeviceInfo(const quint8* data, int length, RDMDevice* fixture)
{
    // Returns false without touching the fixture on null input or a short record.
    if (!data || !fixture || length < kDeviceInfoLength)
        return false;
    // Protocol version (0-1) and personality count (13) are not kept.
    fixture->SetDmxStartAddress(ReadUInt16(data + 14));
    fixture->SetDeviceModelId(ReadUInt16(data + 2));
    fixture->SetSoftwareVersionId({data[6], data[7], data[8], data[9]});
    fixture->SetFootprint(ReadUInt16(data + 10));
    fixture->SetSensorCount(data[18]);
    fixture->SetProductCategory(ReadUInt16(data + 4));
    fixture->SetSubDeviceCount(ReadUInt16(data + 16));
    // GetDeviceInfo sends this personality in the description request that follows.
    fixture->SetPersonality(data[12]);
    return true;
}
