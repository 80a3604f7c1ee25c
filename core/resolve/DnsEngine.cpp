#include "DnsEngine.h"

#include "ControlEscapes.h"
#include "DnsJudge.h"
#include "DnsMessage.h"
#include "DnsWindow.h"

#include <algorithm>
#include <ares.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <resolv.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Channels queries are spread over, and how many queries one channel sends
// before it is replaced by a new one: its sockets' source ports with it.
constexpr std::size_t Channels = 8;
constexpr std::size_t QueriesPerChannel = 128;
// REFUSED this many times in a row: a server that will not answer this address.
constexpr int MostRefusals = 6;
// How long a recursive resolver keeps a SERVFAIL in its cache (unbound: 5 s);
// asking again sooner only gets the same.
constexpr auto FailureCacheTime = std::chrono::seconds(5);
// Early copies at most: a tenth of the asks, a few to start, more while they
// find dropped queries.
constexpr std::size_t CopiesAtStart = 16;
constexpr std::size_t AsksPerCopy = 10;
constexpr std::size_t CopiesPerDrop = 4;
// Answers since an ask was sent before it may be copied: it is late among others.
constexpr std::size_t AnswersBeforeCopy = 4;
// A copy's deadline: this many quick answer times, at least the minimum.
constexpr int CopyQuickTimes = 8;
constexpr auto CopyDeadlineAtLeast = milliseconds(100);

// resolv.conf's options as glibc reads them.
struct ResolverOptions
{
    int timeoutMs = RES_TIMEOUT * 1000;
    int attempts = RES_DFLRETRY;
    bool rotate = false;
};

ResolverOptions ReadResolverOptions()
{
    ResolverOptions options;
    struct __res_state state = {};
    if (res_ninit(&state) != 0)
        return options;
    // glibc waits at least a second for a try.
    options.timeoutMs = std::max(state.retrans, 1) * 1000;
    options.attempts = std::max(state.retry, 1);
    options.rotate = (state.options & RES_ROTATE) != 0;
    res_nclose(&state);
    return options;
}

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

QByteArray Shown(const QByteArray& name)
{
    QByteArray shown;
    AppendControlEscaped(shown, name);
    return shown;
}

AskEnd EndOf(int rcode)
{
    switch (rcode) {
    case ns_r_servfail:
    case ns_r_notimpl:
        return AskEnd::ServFail;
    case ns_r_refused:
        return AskEnd::Refused;
    default:
        // NOERROR, NXDOMAIN, and the rest (FORMERR ...), which glibc takes as
        // "no name" too.
        return AskEnd::Answer;
    }
}

AskEnd EndOfForward(int status)
{
    switch (status) {
    case ARES_SUCCESS:
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
        return AskEnd::Answer;
    case ARES_ESERVFAIL:
    case ARES_ENOTIMP:
        return AskEnd::ServFail;
    case ARES_EREFUSED:
        return AskEnd::Refused;
    default:
        return AskEnd::Timeout;
    }
}

} // namespace

struct DnsEngine::Impl
{
    struct Channel
    {
        ares_channel channel = nullptr;
        std::size_t sent = 0;
        std::size_t outstanding = 0;
        Clock::time_point deadline = Clock::time_point::max();
    };
    // One query that c-ares has; deleted by its callback, which c-ares calls once.
    struct Ask
    {
        Impl* engine = nullptr;
        Channel* channel = nullptr;
        std::uint64_t ticket = 0;
        std::uint64_t serial = 0;
        Clock::time_point at;
        bool copy = false;
    };
    struct Lookup
    {
        Query query;
        QByteArray queryName;
        int rounds = 0;
        int refusals = 0;
        int serverFailures = 0;
        bool firstAlive = false;
        bool copyAlive = false;
        bool copySent = false;
        Clock::time_point copyDeadline;
        Clock::time_point sentAt;
        std::size_t answersAtSend = 0;
        // Counted against the window.
        bool counted = false;
        // Waits for an ask due later (a SERVFAIL's second ask).
        bool deferred = false;
    };

    Settings settings;
    ResolverOptions options = ReadResolverOptions();
    DnsJudge judge;
    DnsWindow window;
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    std::vector<std::unique_ptr<Channel>> channels;
    std::vector<std::unique_ptr<Channel>> draining;
    std::size_t nextChannel = 0;

    std::unordered_map<std::uint64_t, Lookup> lookups;
    // Lookups counted, in the order they were sent: the oldest turn stale first.
    std::deque<std::pair<std::uint64_t, Clock::time_point>> counting;
    std::size_t counted = 0;
    // Asks due later, and copies' deadlines.
    std::multimap<Clock::time_point, std::uint64_t> due;
    std::multimap<Clock::time_point, std::uint64_t> copyDeadlines;
    std::size_t deferred = 0;
    std::size_t outstanding = 0;
    std::size_t answers = 0;
    std::size_t asks = 0;
    std::size_t copies = 0;
    std::size_t drops = 0;
    std::vector<Reply> replies;
    std::vector<Query> taken;

    explicit Impl(Settings s) : settings(std::move(s)), window(settings.cap) { InitLibrary(); }
    ~Impl();

    void run(Client& client);
    bool hasRoom() const;
    void takeNew(Client& client, Clock::time_point now);
    void start(Query query, Clock::time_point now);
    bool answerFromHosts(const Query& query);
    Channel* channelForNext();
    bool openChannel(Channel& channel);
    void ask(Lookup& lookup, bool copy, Clock::time_point now);
    void count(std::uint64_t ticket, Lookup& lookup, Clock::time_point now);
    void uncount(Lookup& lookup);
    static void ReverseAnswered(void* arg, int status, int timeouts, unsigned char* answer,
                                int length);
    static void ForwardAnswered(void* arg, int status, int timeouts, ares_addrinfo* result);
    Lookup* lookupOf(Ask& ask);
    void askEnded(Lookup& lookup, const Ask& ask, AskEnd end, Clock::time_point now);
    void reverseAnswered(Lookup& lookup, const DnsAnswer& answer);
    void failed(Lookup& lookup, AskEnd end, Clock::time_point now);
    void finish(Lookup& lookup, ReverseLookupResult result);
    void finishForward(Lookup& lookup, ForwardLookupResult result);
    void sendDue(Clock::time_point now);
    void checkStale(Clock::time_point now);
    void checkCopies(Clock::time_point now);
    bool mayCopy(const Lookup& lookup) const;
    void settleDeferred();
    void wait(Clock::time_point now);
    void retireChannels();
};

DnsEngine::Impl::~Impl()
{
    // Callbacks of queries still in flight see ARES_EDESTRUCTION and only free their ask.
    for (const auto& channel : channels)
        if (channel)
            ares_destroy(channel->channel);
    for (const auto& channel : draining)
        ares_destroy(channel->channel);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void DnsEngine::Impl::run(Client& client)
{
    channels.resize(Channels);
    while (!client.abandoned()) {
        const auto now = Clock::now();
        sendDue(now);
        takeNew(client, now);
        checkStale(now);
        checkCopies(now);
        if (!settings.thorough && lookups.size() == deferred && deferred > 0)
            settleDeferred();
        if (!replies.empty()) {
            client.give(replies);
            replies.clear();
            // The replies may have queued forward lookups of their names.
            continue;
        }
        retireChannels();
        wait(now);
    }
}

bool DnsEngine::Impl::hasRoom() const
{
    // Stale asks no longer count, but a resolver holds only so many of ours.
    return double(counted) < window.window() && outstanding < 2 * std::size_t(DnsWindow::Ceiling);
}

void DnsEngine::Impl::takeNew(Client& client, Clock::time_point now)
{
    while (hasRoom()) {
        const std::size_t room =
            std::size_t(window.window()) - std::min(counted, std::size_t(window.window()));
        taken.clear();
        client.take(std::max<std::size_t>(room, 1), taken);
        if (taken.empty())
            return;
        for (Query& query : taken)
            start(std::move(query), now);
    }
}

void DnsEngine::Impl::start(Query query, Clock::time_point now)
{
    if (!query.forward && answerFromHosts(query))
        return;
    // A name spelled as an address is no name: it would vouch for itself.
    if (query.forward && ParseAddress(query.name)) {
        replies.push_back({query.ticket, {}, {}});
        return;
    }
    const std::uint64_t ticket = query.ticket;
    Lookup& lookup = lookups[ticket];
    lookup.query = std::move(query);
    if (!lookup.query.forward)
        lookup.queryName = ReverseQueryName(DnsAddress(lookup.query.address));
    ask(lookup, false, now);
}

// As getnameinfo answers from the hosts file before DNS: its first name.
bool DnsEngine::Impl::answerFromHosts(const Query& query)
{
    if (settings.hosts == nullptr || settings.allNames)
        return false;
    const QList<QByteArray>& names = settings.hosts->names(query.address);
    if (names.isEmpty())
        return false;
    Reply reply;
    reply.ticket = query.ticket;
    reply.reverse = {Shown(names.first()), false, LookupOutcome::NameFound, {names.first()}};
    replies.push_back(std::move(reply));
    return true;
}

DnsEngine::Impl::Channel* DnsEngine::Impl::channelForNext()
{
    std::unique_ptr<Channel>& slot = channels[nextChannel];
    nextChannel = (nextChannel + 1) % Channels;
    // Replaced: the old channel answers what it has sent, then goes.
    if (slot && slot->sent >= QueriesPerChannel)
        draining.push_back(std::move(slot));
    if (!slot) {
        auto fresh = std::make_unique<Channel>();
        if (!openChannel(*fresh))
            return nullptr;
        slot = std::move(fresh);
    }
    return slot.get();
}

bool DnsEngine::Impl::openChannel(Channel& channel)
{
    ares_options init{};
    // Every answer as it is, one try a send: the re-asks are ours.
    init.flags = ARES_FLAG_NOCHECKRESP;
    init.timeout = options.timeoutMs;
    init.tries = 1;
    char lookupOrder[] = "fb";
    init.lookups = lookupOrder;
    const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS |
                     (options.rotate ? ARES_OPT_ROTATE : ARES_OPT_NOROTATE);
    if (ares_init_options(&channel.channel, &init, mask) != ARES_SUCCESS) {
        channel.channel = nullptr;
        return false;
    }
    if (settings.server) {
        ares_addr_port_node node{};
        const NameServer& server = *settings.server;
        node.family = server.ipv6 ? AF_INET6 : AF_INET;
        if (server.ipv6)
            std::memcpy(&node.addr.addr6, &server.address6, sizeof server.address6);
        else
            std::memcpy(&node.addr.addr4, &server.address4, sizeof server.address4);
        node.udp_port = node.tcp_port = server.port;
        ares_set_servers_ports(channel.channel, &node);
    }
    channel.sent = 0;
    return true;
}

void DnsEngine::Impl::ask(Lookup& lookup, bool copy, Clock::time_point now)
{
    Channel* channel = channelForNext();
    if (channel == nullptr) {
        failed(lookup, AskEnd::Timeout, now);
        return;
    }
    auto* sent = new Ask{this, channel, lookup.query.ticket, window.sent(), now, copy};
    ++channel->sent;
    ++channel->outstanding;
    ++outstanding;
    ++asks;
    if (copy) {
        lookup.copyAlive = lookup.copySent = true;
        ++copies;
        const auto deadline =
            now +
            std::min<Clock::duration>(
                std::max<Clock::duration>(CopyQuickTimes * window.quickTime(), CopyDeadlineAtLeast),
                milliseconds(options.timeoutMs));
        lookup.copyDeadline = deadline;
        copyDeadlines.emplace(deadline, lookup.query.ticket);
    } else {
        lookup.firstAlive = true;
        ++lookup.rounds;
        lookup.sentAt = now;
        lookup.answersAtSend = answers;
        count(lookup.query.ticket, lookup, now);
    }
    if (lookup.query.forward) {
        ares_addrinfo_hints hints{};
        hints.ai_family = lookup.query.address.ipv6 ? AF_INET6 : AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        ares_getaddrinfo(channel->channel, lookup.query.name.constData(), nullptr, &hints,
                         &ForwardAnswered, sent);
        return;
    }
    unsigned char* query = nullptr;
    int length = 0;
    if (ares_create_query(lookup.queryName.constData(), ns_c_in, ns_t_ptr, 0, 1, &query, &length,
                          0) != ARES_SUCCESS) {
        ReverseAnswered(sent, ARES_EBADNAME, 0, nullptr, 0);
        return;
    }
    ares_send(channel->channel, query, length, &ReverseAnswered, sent);
    ares_free_string(query);
}

void DnsEngine::Impl::count(std::uint64_t ticket, Lookup& lookup, Clock::time_point now)
{
    if (!lookup.counted) {
        lookup.counted = true;
        ++counted;
    }
    counting.emplace_back(ticket, now);
}

void DnsEngine::Impl::uncount(Lookup& lookup)
{
    if (lookup.counted) {
        lookup.counted = false;
        --counted;
    }
}

DnsEngine::Impl::Lookup* DnsEngine::Impl::lookupOf(Ask& sent)
{
    --sent.channel->outstanding;
    --outstanding;
    const auto found = lookups.find(sent.ticket);
    if (found == lookups.end())
        return nullptr;
    Lookup& lookup = found->second;
    // A first ask that was replaced by the next round already.
    if (!sent.copy && !lookup.firstAlive)
        return nullptr;
    if (sent.copy && !lookup.copyAlive)
        return nullptr;
    return &lookup;
}

void DnsEngine::Impl::ReverseAnswered(void* arg, int status, int /*timeouts*/,
                                      unsigned char* answer, int length)
{
    std::unique_ptr<Ask> sent(static_cast<Ask*>(arg));
    if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED)
        return;
    Impl& engine = *sent->engine;
    Lookup* lookup = engine.lookupOf(*sent);
    if (lookup == nullptr)
        return;
    const auto now = Clock::now();
    DnsAnswer read;
    AskEnd end = AskEnd::Timeout;
    if (status == ARES_SUCCESS) {
        read = ReadAnswer(answer, length, lookup->queryName, ns_t_ptr);
        // c-ares matched the ID and question already; an answer to another
        // question is still none.
        if (read.questionMatches)
            end = EndOf(read.rcode);
    }
    engine.askEnded(*lookup, *sent, end, now);
    if (end == AskEnd::Answer)
        engine.reverseAnswered(*lookup, read);
}

void DnsEngine::Impl::ForwardAnswered(void* arg, int status, int /*timeouts*/,
                                      ares_addrinfo* result)
{
    std::unique_ptr<Ask> sent(static_cast<Ask*>(arg));
    std::unique_ptr<ares_addrinfo, void (*)(ares_addrinfo*)> owned(result, ares_freeaddrinfo);
    if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED)
        return;
    Impl& engine = *sent->engine;
    Lookup* lookup = engine.lookupOf(*sent);
    if (lookup == nullptr)
        return;
    const AskEnd end = EndOfForward(status);
    engine.askEnded(*lookup, *sent, end, Clock::now());
    if (end != AskEnd::Answer)
        return;
    ForwardLookupResult forward;
    const int family = lookup->query.address.ipv6 ? AF_INET6 : AF_INET;
    for (const ares_addrinfo_node* node = result != nullptr ? result->nodes : nullptr;
         node != nullptr; node = node->ai_next) {
        if (node->ai_family != family || node->ai_addr == nullptr)
            continue;
        InetAddress address;
        address.ipv6 = family == AF_INET6;
        if (address.ipv6)
            std::memcpy(address.bytes.data(),
                        &reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr, 16);
        else
            std::memcpy(address.bytes.data(),
                        &reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr, 4);
        forward.addresses.push_back(address);
    }
    engine.finishForward(*lookup, std::move(forward));
}

// The window hears how the ask ended; a failure decides what is asked next.
void DnsEngine::Impl::askEnded(Lookup& lookup, const Ask& sent, AskEnd end, Clock::time_point now)
{
    const bool copyWhileFirstWaits = sent.copy && lookup.firstAlive;
    (sent.copy ? lookup.copyAlive : lookup.firstAlive) = false;
    const Judgement judgement = judge.judge(end, copyWhileFirstWaits);
    window.ended(sent.serial, judgement, now - sent.at);
    if (judgement == Judgement::Answered || judgement == Judgement::Dropped)
        ++answers;
    if (judgement == Judgement::Dropped)
        ++drops;
    if (end != AskEnd::Answer)
        failed(lookup, end, now);
}

void DnsEngine::Impl::reverseAnswered(Lookup& lookup, const DnsAnswer& answer)
{
    if (answer.ptrNames.isEmpty()) {
        finish(lookup, {{}, false, LookupOutcome::NoName, {}});
        return;
    }
    QList<QByteArray> names =
        settings.allNames ? answer.ptrNames : QList<QByteArray>{answer.ptrNames.first()};
    finish(lookup, {Shown(names.first()), false, LookupOutcome::NameFound, std::move(names)});
}

// A failed ask: another ask may still answer; else asked again or ended.
void DnsEngine::Impl::failed(Lookup& lookup, AskEnd end, Clock::time_point now)
{
    const bool copyWaits = lookup.copyAlive && now < lookup.copyDeadline;
    if (lookup.firstAlive || copyWaits)
        return;
    uncount(lookup);
    lookup.copyAlive = false;
    const std::uint64_t ticket = lookup.query.ticket;
    switch (end) {
    case AskEnd::Refused:
        if (++lookup.refusals < MostRefusals) {
            due.emplace(now, ticket);
            lookup.deferred = true;
            ++deferred;
            return;
        }
        break;
    case AskEnd::ServFail:
        if (++lookup.serverFailures < 2) {
            due.emplace(now + FailureCacheTime, ticket);
            lookup.deferred = true;
            ++deferred;
            return;
        }
        break;
    case AskEnd::Timeout:
        // glibc's attempts, unless a copy already asked a second time.
        if (!lookup.copySent && lookup.rounds < options.attempts) {
            due.emplace(now, ticket);
            lookup.deferred = true;
            ++deferred;
            return;
        }
        break;
    case AskEnd::Answer:
        return;
    }
    if (lookup.query.forward) {
        finishForward(lookup, {{}, true});
        return;
    }
    const bool serverFailure = end != AskEnd::Timeout;
    finish(
        lookup,
        {{}, true, serverFailure ? LookupOutcome::ServerFailure : LookupOutcome::NotAnswered, {}});
}

void DnsEngine::Impl::finish(Lookup& lookup, ReverseLookupResult result)
{
    Reply reply;
    reply.ticket = lookup.query.ticket;
    reply.reverse = std::move(result);
    replies.push_back(std::move(reply));
    uncount(lookup);
    if (lookup.deferred)
        --deferred;
    lookups.erase(reply.ticket);
}

void DnsEngine::Impl::finishForward(Lookup& lookup, ForwardLookupResult result)
{
    Reply reply;
    reply.ticket = lookup.query.ticket;
    reply.forward = std::move(result);
    replies.push_back(std::move(reply));
    uncount(lookup);
    if (lookup.deferred)
        --deferred;
    lookups.erase(reply.ticket);
}

void DnsEngine::Impl::sendDue(Clock::time_point now)
{
    while (!due.empty() && due.begin()->first <= now && hasRoom()) {
        const std::uint64_t ticket = due.begin()->second;
        due.erase(due.begin());
        const auto found = lookups.find(ticket);
        if (found == lookups.end() || !found->second.deferred)
            continue;
        Lookup& lookup = found->second;
        lookup.deferred = false;
        --deferred;
        lookup.copySent = false;
        ask(lookup, false, now);
    }
}

// Asks waiting long among quick answers stop counting, and may get an early copy.
void DnsEngine::Impl::checkStale(Clock::time_point now)
{
    while (!counting.empty() && window.stale(now - counting.front().second)) {
        const auto [ticket, at] = counting.front();
        counting.pop_front();
        const auto found = lookups.find(ticket);
        if (found == lookups.end())
            continue;
        Lookup& lookup = found->second;
        if (!lookup.firstAlive || lookup.sentAt != at)
            continue;
        uncount(lookup);
        if (mayCopy(lookup))
            ask(lookup, true, now);
    }
}

bool DnsEngine::Impl::mayCopy(const Lookup& lookup) const
{
    if (lookup.query.forward || lookup.copySent || judge.mostSilent())
        return false;
    if (answers - lookup.answersAtSend < AnswersBeforeCopy)
        return false;
    return copies < CopiesAtStart + asks / AsksPerCopy + CopiesPerDrop * drops;
}

// A copy past its deadline: silent too, unless its first ask still waits.
void DnsEngine::Impl::checkCopies(Clock::time_point now)
{
    while (!copyDeadlines.empty() && copyDeadlines.begin()->first <= now) {
        const auto [deadline, ticket] = *copyDeadlines.begin();
        copyDeadlines.erase(copyDeadlines.begin());
        const auto found = lookups.find(ticket);
        if (found == lookups.end())
            continue;
        Lookup& lookup = found->second;
        if (!lookup.copyAlive || lookup.copyDeadline != deadline)
            continue;
        lookup.copyAlive = false;
        judge.judge(AskEnd::Timeout, false);
        failed(lookup, AskEnd::Timeout, now);
    }
}

// Nothing else to do: a SERVFAIL waiting for its second ask ends a server failure.
void DnsEngine::Impl::settleDeferred()
{
    std::vector<Lookup*> waiting;
    for (auto& [ticket, lookup] : lookups)
        if (lookup.deferred && lookup.serverFailures > 0)
            waiting.push_back(&lookup);
    for (Lookup* lookup : waiting) {
        if (lookup->query.forward)
            finishForward(*lookup, {{}, true});
        else
            finish(*lookup, {{}, true, LookupOutcome::ServerFailure, {}});
    }
}

void DnsEngine::Impl::wait(Clock::time_point now)
{
    std::vector<pollfd> polled{{wakeFd, POLLIN, 0}};
    std::vector<Channel*> owners{nullptr};
    auto until = now + milliseconds(1000);
    const auto collect = [&](Channel& channel) {
        if (channel.outstanding == 0) {
            channel.deadline = Clock::time_point::max();
            return;
        }
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel.channel, sockets, ARES_GETSOCK_MAXNUM);
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const short events = short((ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0) |
                                       (ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0));
            if (events == 0)
                continue;
            polled.push_back({sockets[i], events, 0});
            owners.push_back(&channel);
        }
        timeval longest{1, 0};
        timeval next{};
        ares_timeout(channel.channel, &longest, &next);
        channel.deadline =
            now + std::chrono::seconds(next.tv_sec) + std::chrono::microseconds(next.tv_usec);
        until = std::min(until, channel.deadline);
    };
    for (const auto& channel : channels)
        if (channel)
            collect(*channel);
    for (const auto& channel : draining)
        collect(*channel);
    if (!due.empty() && hasRoom())
        until = std::min(until, due.begin()->first);
    if (!copyDeadlines.empty())
        until = std::min(until, copyDeadlines.begin()->first);
    if (!counting.empty() && window.staleAfter() != Clock::duration::max())
        until = std::min(until, counting.front().second + window.staleAfter());
    const auto waitMs = std::chrono::ceil<milliseconds>(until - now).count();
    ::poll(polled.data(), polled.size(), int(std::clamp<long long>(waitMs, 0, 1000)));
    if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto ignored = ::read(wakeFd, &count, sizeof count);
    }
    for (std::size_t i = 1; i < polled.size(); ++i) {
        const short events = polled[i].revents;
        if (events == 0)
            continue;
        const ares_socket_t socket = polled[i].fd;
        ares_process_fd(owners[i]->channel,
                        (events & (POLLIN | POLLERR | POLLHUP)) != 0 ? socket : ARES_SOCKET_BAD,
                        (events & POLLOUT) != 0 ? socket : ARES_SOCKET_BAD);
    }
    // Timeouts: c-ares moves each query on to its next server, or ends it.
    const auto after = Clock::now();
    for (auto* list : {&channels, &draining})
        for (const auto& channel : *list)
            if (channel && channel->outstanding > 0 && channel->deadline <= after)
                ares_process_fd(channel->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

void DnsEngine::Impl::retireChannels()
{
    const auto done = std::remove_if(draining.begin(), draining.end(), [](const auto& channel) {
        if (channel->outstanding > 0)
            return false;
        ares_destroy(channel->channel);
        return true;
    });
    draining.erase(done, draining.end());
}

DnsEngine::DnsEngine(Settings settings) : m(std::make_unique<Impl>(std::move(settings))) {}

DnsEngine::~DnsEngine() = default;

void DnsEngine::run(Client& client)
{
    m->run(client);
}

void DnsEngine::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(m->wakeFd, &one, sizeof one);
}
