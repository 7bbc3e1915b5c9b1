/*
 * Carries out one E1.20 request/reply transaction over whatever link the provider hands out, with
 * the big-endian byte helpers it relies on. SendRequest checks the caller's data, consults the
 * thread's RdmFixtureWatch and hands over to Transact. Transact builds the packet once, sends it,
 * and loops through retries, busy NACKs and ACK_TIMER waits, while CheckReply and ReceiveReply
 * sort this request's reply from malformed and stray ones. One Effort, passed down through
 * Transact and CollectDeferredOutcome, bounds every wait of a request and records how it ended,
 * for the watch. Between calls only the 8-bit transaction counter is kept, and every stamp bumps
 * it.
 */
#include "link/rdm/RDMProtocol.h"

#include "link/feedback/Feedback.h"
#include "link/rdm/DefaultRdmLink.h"
#include "link/rdm/RdmFixtureWatch.h"
#include "link/rdm/RdmText.h"
#include "link/transport/IRdmLink.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <cstring>

using namespace rdm;

// What one exchange sent, for checking the replies against it.
struct RDMProtocol::Exchange
{
    quint64 destination;
    quint8 commandClass;
    quint16 pid;
    // The number the packet carried on its latest send; Transact refreshes it before each send
    // because busy and ACK_TIMER resends re-stamp the packet.
    quint8 transaction;
    // A QUEUED_MESSAGE request: its answer is the queued message, which carries the
    // command class and PID of the request it answers.
    bool queuedMessage = false;

    // The tail every transaction message ends with.
    QString Command() const
    {
        return QStringLiteral("COMMAND(0x%1) and PID(0x%2)").arg(Hex(commandClass), Hex(pid));
    }
};

// What one request spends on its fixture: the time it may still wait for busy and
// ACK_TIMER answers, the time it waited, and whether it stopped on one of its bounds.
struct RDMProtocol::Effort
{
    // Starts at the smaller of kMaxDeferralMs and the watch's remaining patience for the fixture,
    // and shrinks with each Wait; the nested Transact calls of CollectDeferredOutcome draw on the
    // same budget.
    qint64 waitLeftMs;
    qint64 waitedMs = 0;
    // Set when a bound ran out: silence up to the retry limit, busy resends, or ACK_TIMER resends
    // on a GET.
    bool usedUp = false;

    // Example: with 1500 ms left, a 1000 ms busy wait fits once; the second CanWait(1000) sees 500
    // left and fails.
    bool CanWait(qint64 ms) const { return ms <= waitLeftMs; }
    void Wait(qint64 ms)
    {
        platform::Clock::SleepMs(ms);
        waitLeftMs -= ms;
        waitedMs += ms;
    }
    // usedUp outranks the result, so a busy NACK handed back after the limit still reads as
    // RetriesUsedUp to the watch.
    RdmFixtureWatch::Outcome Outcome(int result) const
    {
        using O = RdmFixtureWatch::Outcome;
        if (usedUp)
            return O::RetriesUsedUp;
        if (result == ErrorSendFailed)
            return O::NotSent;
        return result < 0 ? O::Failed : O::Answered;
    }
};

// Delegates with a provider wrapping DefaultRdmLink, so the link is looked up anew for each
// transaction rather than fixed here.
RDMProtocol::RDMProtocol(QObject* parent) : RDMProtocol(LinkProvider(&DefaultRdmLink), parent) {}

RDMProtocol::RDMProtocol(LinkProvider provider, QObject* parent)
    : QObject(parent), linkProvider_(std::move(provider))
{
}

RDMProtocol::~RDMProtocol() = default;

RDMProtocol* RDMProtocol::Instance()
{
    // Lives to the end of the process: the registry and queued commands hold it.
    static RDMProtocol* instance = new RDMProtocol();
    return instance;
}

// ---- byte helpers ------------------------------------------------------------------

int RDMProtocol::ComputeChecksum(quint8* packet, int length)
{
    // A null packet or a negative length writes nothing and still returns length.
    if (!packet || length < 0)
        return length;
    // The sum is kept in 16 bits and wraps: 255 + 255 + 2 gives 0x0200, and any carry past 0xFFFF
    // is dropped.
    quint16 sum = 0;
    for (int i = 0; i < length; ++i)
        sum = quint16(sum + packet[i]);
    // The two checksum bytes go right after the summed ones, so the buffer must hold length + 2
    // bytes.
    WriteUInt16(packet + length, sum);
    return length;
}

bool RDMProtocol::VerifyChecksum(const quint8* packet, int length)
{
    // Fewer than two bytes cannot hold a checksum and fail.
    if (!packet || length < kChecksumSize)
        return false;
    quint16 sum = 0;
    for (int i = 0; i < length - kChecksumSize; ++i)
        sum = quint16(sum + packet[i]);
    return sum == ReadUInt16(packet + length - kChecksumSize);
}

void RDMProtocol::WriteUid(quint8* destination, quint32 low, quint32 high)
{
    if (!destination)
        return;
    // Manufacturer id first: high 0x1234 and low 0x00000001 give 12 34 00 00 00 01.
    WriteUInt16(destination, quint16(high));
    WriteUInt32(destination + 2, low);
}

quint64 RDMProtocol::ReadUid(const quint8* source)
{
    if (!source)
        return 0;
    // Mirrors WriteUid: the u32 at offset 2 is the low part and the leading u16 the high one.
    return MakeUid(ReadUInt32(source + 2), ReadUInt16(source));
}

void RDMProtocol::WriteUInt32(quint8* destination, quint32 value)
{
    if (!destination)
        return;
    // Most significant byte first: 0x01020304 becomes 01 02 03 04.
    destination[0] = quint8(value >> 24);
    destination[1] = quint8(value >> 16);
    destination[2] = quint8(value >> 8);
    destination[3] = quint8(value);
}

quint32 RDMProtocol::ReadUInt32(const quint8* source)
{
    if (!source)
        return 0;
    return (quint32(source[0]) << 24) | (quint32(source[1]) << 16) | (quint32(source[2]) << 8) | source[3];
}

void RDMProtocol::WriteUInt16(quint8* destination, quint16 value)
{
    if (!destination)
        return;
    destination[0] = quint8(value >> 8);
    destination[1] = quint8(value);
}

quint16 RDMProtocol::ReadUInt16(const quint8* source)
{
    if (!source)
        return 0;
    // Bytes 0x12, 0x34 read as 0x1234.
    return quint16((source[0] << 8) | source[1]);
}

QByteArray RDMProtocol::ReverseBytes(const quint8* source, int length)
{
    if (!source || length <= 0)
        return QByteArray();
    // No fill is needed because ReverseBytesInto overwrites all length bytes.
    QByteArray reversed(length, Qt::Uninitialized);
    ReverseBytesInto(reinterpret_cast<quint8*>(reversed.data()), source, length);
    return reversed;
}

void RDMProtocol::ReverseBytesInto(quint8* destination, const quint8* source, int count)
{
    if (!destination || !source || count <= 0)
        return;
    // Example: source 01 02 03 gives 03 02 01; std::reverse_copy requires the two ranges not to
    // overlap.
    std::reverse_copy(source, source + count, destination);
}

// ---- the transaction ---------------------------------------------------------------

int RDMProtocol::BuildRequest(quint8* packet, quint64 destination, quint8 commandClass, quint16 pid, const void* data,
                              int dataLength)
{
    // The full length, checksum included; StampTransaction sums all but the last kChecksumSize
    // bytes.
    const int packetLength = kMinPacketSize + dataLength;
    packet[offset::StartCode] = kStartCode;
    packet[offset::SubStartCode] = kSubStartCode;
    packet[offset::MessageLength] = quint8(kHeaderSize + dataLength);
    WriteUid(packet + offset::Destination, UidLow(destination), UidHigh(destination));
    WriteUid(packet + offset::Source, UidLow(ControllerUid), UidHigh(ControllerUid));
    packet[offset::PortOrResponseType] = 1;  // port id
    packet[offset::MessageCount] = 0;
    WriteUInt16(packet + offset::SubDevice, 0);  // root device
    packet[offset::CommandClass] = commandClass;
    WriteUInt16(packet + offset::ParameterId, pid);
    packet[offset::ParameterDataLength] = quint8(dataLength);
    // data is read only when there is some, so a null pointer with zero length is accepted.
    if (dataLength > 0)
        std::memcpy(packet + offset::ParameterData, data, size_t(dataLength));
    // Stamped last so that the checksum covers the transaction number.
    StampTransaction(packet, packetLength);
    return packetLength;
}

IRdmLink* RDMProtocol::Link() const
{
    // Called on every transaction, so the provider may answer null while no widget is present and
    // a different link later.
    return linkProvider_ ? linkProvider_() : nullptr;
}

void RDMProtocol::SetLinkProvider(LinkProvider provider)
{
    linkProvider_ = std::move(provider);
}

void RDMProtocol::StampTransaction(quint8* packet, int length)
{
    // The counter is 8 bits and wraps from 255 to 0; every stamp, busy and ACK_TIMER resends
    // included, takes a new number.
    packet[offset::TransactionNumber] = transaction_++;
    ComputeChecksum(packet, length - kChecksumSize);
}

int RDMProtocol::CheckReply(const Exchange& exchange, const quint8* reply, int length, IFeedback* feedback) const
{
    const QString device = Hex(exchange.destination);
    // Checked first so that the fixed-offset reads below stay inside the reply.
    if (length < kMinPacketSize) {
        Report(feedback, QStringLiteral(" Error! device (0x%1) : reply of %2 bytes is too short for %3!")
                             .arg(device).arg(length).arg(exchange.Command()), FeedbackError);
        return ErrorMalformed;
    }
    // A reply addressed to another controller fails here as ErrorMismatch, before its transaction
    // number is looked at, so it is never passed over as a stray.
    if (ReadUid(reply + offset::Destination) != ControllerUid || !VerifyChecksum(reply, length)) {
        Report(feedback, QStringLiteral(" Error! device (0x%1) : checksum failed for %2!").arg(device, exchange.Command()),
               FeedbackError);
        return ErrorMismatch;
    }
    const int dataLength = reply[offset::ParameterDataLength];
    // The message-length byte and the received length must both agree with the data-length byte;
    // Transact later copies that many data bytes out of the buffer on the strength of this check.
    if (reply[offset::StartCode] != kStartCode || reply[offset::SubStartCode] != kSubStartCode
        || reply[offset::MessageLength] != dataLength + kHeaderSize || length != dataLength + kMinPacketSize) {
        Report(feedback, QStringLiteral(" Error! device (0x%1) : reply of %2 bytes does not match its data length (%3) for %4!")
                             .arg(device).arg(length).arg(dataLength).arg(exchange.Command()), FeedbackError);
        return ErrorMalformed;
    }

    // Another transaction number: the answer to an earlier request that came too late for
    // it (or to another controller's). It is not this request's, which may still come.
    const quint8 transaction = reply[offset::TransactionNumber];
    if (transaction != exchange.transaction) {
        Report(feedback, QStringLiteral(" Warning! device (0x%1) : dropped a reply to transaction 0x%2 while waiting "
                                        "for 0x%3 for %4!")
                             .arg(device, Hex(transaction), Hex(exchange.transaction), exchange.Command()),
               FeedbackWarning);
        return kStrayReply;
    }

    // A reply with this transaction number that is still not the answer to this very
    // request (another fixture's, another parameter's, another sub-device's) must not be
    // taken for it.
    const quint8 commandClass = reply[offset::CommandClass];
    const bool queuedAnswerClass = commandClass == GetCommandResponse || commandClass == SetCommandResponse;
    struct Field { const char* name; quint64 got; quint64 expected; bool checked; };
    // A broadcast may be answered by any UID, so the source is not compared then. The expected
    // class is the request's plus one. For a QUEUED_MESSAGE request the PID is never compared, and
    // the class is compared only when the reply is neither a GET nor a SET response, because the
    // queued message carries the class and PID of the request it answers.
    const Field fields[] = {
        {"source", ReadUid(reply + offset::Source), exchange.destination, exchange.destination != BroadcastUid},
        {"command class", commandClass, quint64(exchange.commandClass) + 1,
         !(exchange.queuedMessage && queuedAnswerClass)},
        {"PID", ReadUInt16(reply + offset::ParameterId), exchange.pid, !exchange.queuedMessage},
        {"sub-device", ReadUInt16(reply + offset::SubDevice), kRootDevice, true},
    };
    for (const Field& field : fields) {
        if (field.checked && field.got != field.expected) {
            Report(feedback, QStringLiteral(" Error! device (0x%1) : reply %2 is 0x%3, expected 0x%4 for %5!")
                                 .arg(device, QLatin1String(field.name), Hex(field.got), Hex(field.expected),
                                      exchange.Command()), FeedbackError);
            return ErrorMismatch;
        }
    }
    // E1.20 numbers its response types from ACK 0 to ACK_OVERFLOW 3, so anything above is unknown.
    if (reply[offset::PortOrResponseType] > ResponseAckOverflow) {
        Report(feedback, QStringLiteral(" Error! device (0x%1) : unknown response type %2 for %3!")
                             .arg(device).arg(reply[offset::PortOrResponseType]).arg(exchange.Command()), FeedbackError);
        return ErrorMalformed;
    }
    return 0;
}

int RDMProtocol::ReceiveReply(IRdmLink& link, const Exchange& exchange, quint8* buffer, IFeedback* feedback) const
{
    // Up to kMaxStrayReplies + 1 receives: with 16, seventeen stray replies in a row end the wait
    // as if nothing had come.
    for (int strays = 0; strays <= kMaxStrayReplies; ++strays) {
        // Clamped to the buffer so that CheckReply never reads past it, whatever length the link
        // reports.
        const int length = std::min(link.ReceiveRdmPacket(buffer, kReplyBufferSize, nullptr, kTransactionTimeoutMs),
                                    kReplyBufferSize);
        // Each receive waits up to kTransactionTimeoutMs; silence or a non-positive link result
        // counts as no reply.
        if (length <= 0)
            return 0;
        const int check = CheckReply(exchange, buffer, length, feedback);
        if (check != kStrayReply)
            return check == 0 ? length : check;
    }
    // A line that answers nothing but other requests: this one's answer never came.
    return 0;
}

int RDMProtocol::SendRequest(quint32 uidLow, quint32 uidHigh, quint8 commandClass, quint16 pid,
                             const void* data, int dataLength, void* reply, int* replyLength,
                             IFeedback* feedback)
{
    // Room for the answer; zero when either pointer is null, so any non-empty answer then fails as
    // too long.
    const int capacity = (replyLength && reply) ? std::max(0, *replyLength) : 0;
    // Every error path goes through finish, so a negative result is never paired with a stale
    // length.
    auto finish = [replyLength](int result) {
        if (replyLength && result < 0)
            *replyLength = 0;
        return result;
    };
    const quint64 destination = MakeUid(uidLow, uidHigh);
    const QString device = Hex(destination);

    // The message-length byte holds header + data, so longer data would wrap it.
    if (dataLength < 0 || dataLength > kMaxParameterData || (dataLength > 0 && !data)) {
        Report(feedback, QStringLiteral(" Error! device (0x%1) : request data of %2 bytes is over the %3 allowed for "
                                        "COMMAND(0x%4) and PID(0x%5)!")
                             .arg(device).arg(dataLength).arg(kMaxParameterData).arg(Hex(commandClass), Hex(pid)),
               FeedbackError);
        return finish(ErrorSendFailed);
    }
    // In a discovery, the fixture's record so far decides whether it is asked at all and
    // how long it may still be waited for; the search's own requests are not its business.
    RdmFixtureWatch* watch =
        destination != BroadcastUid && commandClass != DiscoveryCommand ? RdmFixtureWatch::Current() : nullptr;
    // Neither sent nor reported: the watch has already given the fixture up.
    if (watch && watch->IsGivenUp(destination))
        return finish(ErrorNoReply);
    // Example: with 20000 ms of patience left, this request's busy and ACK_TIMER waits may total
    // 20 s rather than a minute.
    Effort effort{watch ? std::min(kMaxDeferralMs, watch->PatienceLeftMs(destination)) : kMaxDeferralMs};

    Response response;
    const QByteArray request = dataLength > 0 ? QByteArray(static_cast<const char*>(data), dataLength) : QByteArray();
    const int result = Transact(destination, commandClass, pid, request, false, response, effort, feedback);
    // Noted whatever the result, with the time waited, so the watch hears every request to a
    // fixture.
    if (watch)
        watch->Note(destination, effort.Outcome(result), effort.waitedMs);
    if (result < 0)
        return finish(result);

    // ACK, ACK_OVERFLOW, or NACK with its reason: hand the data over.
    const int answerLength = int(response.data.size());
    // A NACK's two reason bytes need room too; a caller that gives none gets ErrorReplyTooLong
    // instead of the NACK.
    if (capacity < answerLength) {
        const QLatin1String nack(response.type == ResponseNackReason ? "for NACK_REASON" : "");
        Report(feedback, QStringLiteral(" Error! device (0x%1) : receive buffer(%2) is too small! Expected %3 "
                                        "for COMMAND(0x%4) and PID(0x%5)%6!")
                             .arg(device).arg(capacity).arg(answerLength).arg(Hex(commandClass), Hex(pid), nack),
               FeedbackError);
        return finish(ErrorReplyTooLong);
    }
    if (answerLength > 0)
        std::memcpy(reply, response.data.constData(), size_t(answerLength));
    // A silent broadcast arrives here with result 0 and no data, so the length becomes 0.
    if (replyLength)
        *replyLength = answerLength;
    return result;
}

int RDMProtocol::Transact(quint64 destination, quint8 commandClass, quint16 pid, const QByteArray& data,
                          bool queuedMessage, Response& response, Effort& effort, IFeedback* feedback)
{
    // Cleared first so that a failure leaves nothing of an earlier call in response.
    response = Response();
    Exchange exchange{destination, commandClass, pid, 0, queuedMessage};
    const QString device = Hex(destination);
    const bool broadcast = destination == BroadcastUid;
    IRdmLink* link = Link();
    // No widget: answered as ErrorMalformed, without a message.
    if (!link)
        return ErrorMalformed;

    // Sized for the largest request: SendRequest keeps data within kMaxParameterData, and the
    // deferred-outcome requests carry at most one byte.
    quint8 packet[kMinPacketSize + kMaxParameterData];
    const int packetLength = BuildRequest(packet, destination, commandClass, pid, data.constData(), int(data.size()));

    quint8 buffer[kReplyBufferSize];
    // attempts counts only send failures and silences; busy and ACK_TIMER resends have their own
    // counters.
    int attempts = 0;
    int lastFailure = 0;
    int busyResends = 0;
    int ackTimerResends = 0;
    for (;;) {
        // The thread is being stopped (the program is closing): nothing more is sent.
        if (platform::Clock::StopRequested())
            return attempts > 0 ? lastFailure : int(ErrorSendFailed);
        // Refreshed on each turn because a busy or ACK_TIMER resend has re-stamped the packet.
        exchange.transaction = packet[offset::TransactionNumber];
        int failure = 0;
        int length = 0;
        if (!link->SendRdmReadPacket(packet, packetLength, kReplyBufferSize, kTransactionTimeoutMs)) {
            Report(feedback, QStringLiteral(" Warning! device (0x%1) : Send failed for %2!").arg(device, exchange.Command()),
                   FeedbackWarning);
            failure = ErrorSendFailed;
        } else {
            length = ReceiveReply(*link, exchange, buffer, feedback);
            // Negative lengths come from CheckReply and have already been reported.
            if (length < 0)
                return length;  // a reply that failed its checks: reported, not retried
            // A broadcast needs no answer, so silence is success and is not retried.
            if (length == 0 && broadcast)
                return 0;
            if (length == 0) {
                Report(feedback, QStringLiteral(" Warning! device (0x%1) : failed to respond for %2!")
                                     .arg(device, exchange.Command()), FeedbackWarning);
                failure = ErrorNoReply;
            }
        }
        if (failure != 0) {
            lastFailure = failure;
            // Example: with kMaxAttempts 5 the fifth failure ends it; a broadcast or a discovery
            // request ends on its first.
            if (++attempts >= kMaxAttempts || broadcast || commandClass == DiscoveryCommand) {
                Report(feedback, QStringLiteral(" Warning: Retry attempts exceeded for device (0x%1) - %2!")
                                     .arg(device, exchange.Command()), FeedbackWarning);
                // Only silence marks the effort used up; a send failure reaches the watch as
                // NotSent instead.
                effort.usedUp = failure == ErrorNoReply;
                return failure;
            }
            continue;  // the identical packet, same transaction number
        }

        const int dataLength = buffer[offset::ParameterDataLength];
        response.type = buffer[offset::PortOrResponseType];
        response.commandClass = buffer[offset::CommandClass];
        response.pid = ReadUInt16(buffer + offset::ParameterId);
        response.data = QByteArray(reinterpret_cast<const char*>(buffer + offset::ParameterData), dataLength);
        // ACK and ACK_OVERFLOW go straight back; ACK_TIMER and NACK_REASON carry a two-byte value
        // that is handled below.
        if (response.type != ResponseNackReason && response.type != ResponseAckTimer)
            return response.type;

        if (dataLength != 2) {
            Report(feedback, QStringLiteral(" Error! device (0x%1) : length (%2) is not the expected size(2) for "
                                            "COMMAND(0x%3) and PID(0x%4) NACK OR ACK_TIMER!")
                                 .arg(device).arg(dataLength).arg(Hex(commandClass), Hex(pid)), FeedbackError);
            return ErrorMalformed;
        }
        // The NACK reason code, or the ACK_TIMER estimate in 100 ms units.
        const quint16 value = ReadUInt16(buffer + offset::ParameterData);
        if (response.type == ResponseNackReason) {
            if (value == kNackBusy) {
                // Example: with the full minute available, up to 60 one-second waits, each
                // followed by a send with a new transaction number.
                if (busyResends < kMaxBusyResends && effort.CanWait(kBusyWaitMs)) {
                    ++busyResends;
                    effort.Wait(kBusyWaitMs);
                    StampTransaction(packet, packetLength);
                    continue;
                }
                Report(feedback, QStringLiteral(" Error! device (0x%1) : still busy after %2 retries for %3!")
                                     .arg(device).arg(busyResends).arg(exchange.Command()), FeedbackError);
                effort.usedUp = true;
            }
            // The caller gets the NACK with its reason (the busy one after too many).
            return response.type;
        }

        // ACK_TIMER: the fixture will have the answer after its own estimate. A GET asks
        // again then; anything else collects its outcome from the fixture's queue.
        const bool get = commandClass == GetCommand || commandClass == GetCommandResponse;
        // Example: an estimate of 25 waits 2500 ms; 200 would ask 20 s and is cut to 10000 ms.
        const qint64 wait = std::min<qint64>(qint64(value) * kAckTimerUnitMs, kMaxAckTimerWaitMs);
        // Checked before waiting, so a GET that cannot afford the wait gives up at once instead of
        // sleeping first.
        if (get && (ackTimerResends >= kMaxAckTimerResends || !effort.CanWait(wait))) {
            Report(feedback, QStringLiteral(" Error! device (0x%1) : no answer after %2 ACK_TIMER replies for %3!")
                                 .arg(device).arg(ackTimerResends).arg(exchange.Command()), FeedbackError);
            effort.usedUp = true;
            return ErrorNoReply;
        }
        // A non-GET waits the named time once and then collects; only a GET loops back to send
        // again.
        effort.Wait(wait);
        if (!get)
            return CollectDeferredOutcome(exchange, data, response, effort, feedback);
        // Counted after the wait, so kMaxAckTimerResends resends are sent before the next
        // ACK_TIMER of a GET ends the request.
        ++ackTimerResends;
        StampTransaction(packet, packetLength);
    }
}

int RDMProtocol::CollectDeferredOutcome(const Exchange& exchange, const QByteArray& data, Response& response,
                                        Effort& effort, IFeedback* feedback)
{
    const QString device = Hex(exchange.destination);
    // The outcome is queued at the fixture: ask for its queued messages until it comes.
    // Another parameter's message may come first; an empty queue (STATUS_MESSAGES) or a
    // refusal of QUEUED_MESSAGE leaves only reading the value back.
    for (int round = 0; round < kMaxQueuedMessages; ++round) {
        Response queued;
        // The single data byte is the status type that QUEUED_MESSAGE takes. A GET never reaches
        // CollectDeferredOutcome, so this nests at most one level deep.
        const int result = Transact(exchange.destination, GetCommand, PidQueuedMessage, QByteArray(1, char(kStatusError)),
                                    true, queued, effort, feedback);
        // A failure while collecting becomes the request's answer; the value is then not read
        // back.
        if (result < 0)
            return result;
        // The queued message answering this request: its type, ACK or NACK, becomes the request's
        // result, and its data goes to the caller.
        if (queued.commandClass == exchange.commandClass + 1 && queued.pid == exchange.pid) {
            response = queued;
            return queued.type;
        }
        const bool refused = queued.pid == PidQueuedMessage && queued.type == ResponseNackReason;
        // Any other queued message belongs to another parameter and is passed over; after
        // kMaxQueuedMessages of them the value is read back.
        if (refused || queued.pid == PidStatusMessages)
            break;
    }

    // The value the fixture holds now tells whether it took the request: only a value it
    // confirms counts as done.
    Response current;
    const int result = Transact(exchange.destination, GetCommand, exchange.pid, QByteArray(), false, current, effort,
                                feedback);
    // Example: a SET of DMX_START_ADDRESS with data 00 01 counts as done only when the GET answers
    // ACK with exactly 00 01; 00 02 or a NACK gives ErrorMismatch.
    if (result == ResponseAck && current.data == data) {
        // The ACK built here carries no data, so SendRequest hands the caller a length of zero.
        response = Response{ResponseAck, quint8(exchange.commandClass + 1), exchange.pid, QByteArray()};
        return ResponseAck;
    }
    Report(feedback, QStringLiteral(" Error! device (0x%1) : %2 was answered ACK_TIMER and not confirmed afterwards!")
                         .arg(device, exchange.Command()), FeedbackError);
    return ErrorMismatch;
}
