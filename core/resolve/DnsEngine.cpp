#include "DnsEngine.h"

#include "ControlEscapes.h"
#include "DnsMessage.h"
#include "DnsPlanner.h"

#include <algorithm>
#include <ares.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <resolv.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Channels a server's queries are spread over, and how many queries one
// channel sends before it is replaced by a new one: its socket's source port
// with it. A forger must match a port among 16 that change every 16 queries
// as well as the query's random ID and question (glibc takes a new port for
// every query; c-ares 1.18 keeps one socket a server for a channel's life).
constexpr std::size_t Channels = 16;
constexpr std::size_t QueriesPerChannel = 16;

// resolv.conf's servers and options as glibc reads them: at most three
// servers, their addresses by inet_aton's rules.
struct ResolverOptions
{
    int timeoutMs = RES_TIMEOUT * 1000;
    int attempts = RES_DFLRETRY;
    bool rotate = false;
    bool useTcp = false;
    std::vector<NameServer> servers;
};

std::optional<NameServer> ServerOf(const struct __res_state& state, int slot)
{
    NameServer server;
    const sockaddr_in& ipv4 = state.nsaddr_list[slot];
    if (ipv4.sin_family == AF_INET) {
        server.address4 = ipv4.sin_addr;
        server.port = ntohs(ipv4.sin_port);
        return server;
    }
    const sockaddr_in6* ipv6 = state._u._ext.nsaddrs[slot];
    if (ipv6 == nullptr || ipv6->sin6_family != AF_INET6)
        return std::nullopt;
    server.ipv6 = true;
    server.address6 = ipv6->sin6_addr;
    server.port = ntohs(ipv6->sin6_port);
    return server;
}

ResolverOptions ReadResolverOptions(const std::optional<NameServer>& instead)
{
    ResolverOptions options;
    struct __res_state state = {};
    if (res_ninit(&state) == 0) {
        // glibc waits at least a second for a try.
        options.timeoutMs = std::max(state.retrans, 1) * 1000;
        options.attempts = std::max(state.retry, 1);
        options.rotate = (state.options & RES_ROTATE) != 0;
        options.useTcp = (state.options & RES_USEVC) != 0;
        for (int slot = 0; slot < state.nscount && slot < MAXNS; ++slot)
            if (const auto server = ServerOf(state, slot))
                options.servers.push_back(*server);
        res_nclose(&state);
    }
    if (instead)
        options.servers = {*instead};
    // No server named: glibc asks the local one.
    if (options.servers.empty()) {
        NameServer local;
        local.address4.s_addr = htonl(INADDR_LOOPBACK);
        options.servers.push_back(local);
    }
    return options;
}

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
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
    case ARES_ECONNREFUSED:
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
        std::uint64_t number = 0;
    };
    struct Lookup
    {
        Query query;
        QByteArray queryName;
    };

    Settings settings;
    ResolverOptions options;
    DnsPlanner planner;
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Each server's channels (one server a channel, so that the planner picks
    // the server of each ask), and the next to use.
    std::vector<std::vector<std::unique_ptr<Channel>>> channels;
    std::vector<std::size_t> nextChannel;
    std::vector<std::unique_ptr<Channel>> draining;
    std::unordered_map<std::uint64_t, Lookup> lookups;
    std::vector<Reply> replies;
    std::vector<Query> taken;
    std::vector<DnsPlanner::Send> sending;
    bool idle = false;

    explicit Impl(Settings s)
        : settings(std::move(s)), options(ReadResolverOptions(settings.server)),
          planner({settings.cap, settings.thorough, options.attempts,
                   milliseconds(options.timeoutMs), int(options.servers.size()), options.rotate})
    {
        InitLibrary();
        channels.resize(options.servers.size());
        for (auto& serverChannels : channels)
            serverChannels.resize(Channels);
        nextChannel.assign(options.servers.size(), 0);
    }
    ~Impl();

    void run(Client& client);
    void takeNew(Client& client, Clock::time_point now);
    void start(Query query, Clock::time_point now);
    bool answerFromHosts(const Query& query);
    void send();
    void sendOne(const DnsPlanner::Send& send);
    Channel* channelForNext(int server);
    bool openChannel(Channel& channel, const NameServer& server);
    static void ReverseAnswered(void* arg, int status, int timeouts, unsigned char* answer,
                                int length);
    static void ForwardAnswered(void* arg, int status, int timeouts, ares_addrinfo* result);
    Lookup* ended(const Ask& sent, AskEnd end);
    void reply(std::uint64_t ticket, ReverseLookupResult reverse, ForwardLookupResult forward);
    void failures();
    void wait(Clock::time_point now);
    void retireChannels();
};

DnsEngine::Impl::~Impl()
{
    // Callbacks of queries still in flight see ARES_EDESTRUCTION and only free their ask.
    for (const auto& serverChannels : channels)
        for (const auto& channel : serverChannels)
            if (channel)
                ares_destroy(channel->channel);
    for (const auto& channel : draining)
        ares_destroy(channel->channel);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void DnsEngine::Impl::run(Client& client)
{
    while (!client.abandoned()) {
        const auto now = Clock::now();
        planner.tick(now, idle);
        takeNew(client, now);
        send();
        failures();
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

void DnsEngine::Impl::takeNew(Client& client, Clock::time_point now)
{
    idle = false;
    for (std::size_t room = planner.room(); room > 0; room = planner.room()) {
        taken.clear();
        client.take(room, taken);
        if (taken.empty()) {
            idle = true;
            return;
        }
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
        reply(query.ticket, {}, {});
        return;
    }
    const std::uint64_t ticket = query.ticket;
    Lookup& lookup = lookups[ticket];
    lookup.query = std::move(query);
    if (!lookup.query.forward)
        lookup.queryName = ReverseQueryName(DnsAddress(lookup.query.address));
    planner.start(ticket, lookup.query.forward, now);
}

// As getnameinfo answers from the hosts file before DNS: its first name.
bool DnsEngine::Impl::answerFromHosts(const Query& query)
{
    if (settings.hosts == nullptr || settings.allNames)
        return false;
    const QList<QByteArray>& names = settings.hosts->names(query.address);
    if (names.isEmpty())
        return false;
    reply(query.ticket,
          {ControlEscaped(names.first()), false, LookupOutcome::NameFound, {names.first()}}, {});
    return true;
}

void DnsEngine::Impl::reply(std::uint64_t ticket, ReverseLookupResult reverse,
                            ForwardLookupResult forward)
{
    replies.push_back({ticket, std::move(reverse), std::move(forward)});
    lookups.erase(ticket);
}

// The planner's asks go out; a callback that c-ares calls at once may end a lookup.
void DnsEngine::Impl::send()
{
    while (!planner.sends().empty()) {
        sending.swap(planner.sends());
        for (const DnsPlanner::Send& ask : sending)
            sendOne(ask);
        sending.clear();
    }
}

void DnsEngine::Impl::sendOne(const DnsPlanner::Send& ask)
{
    const auto found = lookups.find(ask.ticket);
    Channel* channel = found == lookups.end() ? nullptr : channelForNext(ask.server);
    if (channel == nullptr) {
        planner.ended(ask.ask, AskEnd::Timeout, Clock::now());
        return;
    }
    const Lookup& lookup = found->second;
    auto* sent = new Ask{this, channel, ask.ticket, ask.ask};
    ++channel->sent;
    ++channel->outstanding;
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

DnsEngine::Impl::Channel* DnsEngine::Impl::channelForNext(int server)
{
    const auto index = std::size_t(std::clamp(server, 0, int(channels.size()) - 1));
    std::size_t& next = nextChannel[index];
    std::unique_ptr<Channel>& slot = channels[index][next];
    next = (next + 1) % Channels;
    // Replaced: the old channel answers what it has sent, then goes.
    if (slot && slot->sent >= QueriesPerChannel)
        draining.push_back(std::move(slot));
    if (!slot) {
        auto fresh = std::make_unique<Channel>();
        if (!openChannel(*fresh, options.servers[index]))
            return nullptr;
        slot = std::move(fresh);
    }
    return slot.get();
}

bool DnsEngine::Impl::openChannel(Channel& channel, const NameServer& server)
{
    ares_options init{};
    // Every answer as it is, one try a send, one server a channel: the re-asks
    // and the order of servers are the planner's.
    init.flags = ARES_FLAG_NOCHECKRESP | (options.useTcp ? ARES_FLAG_USEVC : 0);
    init.timeout = options.timeoutMs;
    init.tries = 1;
    char lookupOrder[] = "fb";
    init.lookups = lookupOrder;
    const int mask =
        ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS | ARES_OPT_NOROTATE;
    if (ares_init_options(&channel.channel, &init, mask) != ARES_SUCCESS) {
        channel.channel = nullptr;
        return false;
    }
    ares_addr_port_node node{};
    node.family = server.ipv6 ? AF_INET6 : AF_INET;
    if (server.ipv6)
        std::memcpy(&node.addr.addr6, &server.address6, sizeof server.address6);
    else
        std::memcpy(&node.addr.addr4, &server.address4, sizeof server.address4);
    node.udp_port = node.tcp_port = server.port;
    if (ares_set_servers_ports(channel.channel, &node) != ARES_SUCCESS) {
        ares_destroy(channel.channel);
        channel.channel = nullptr;
        return false;
    }
    return true;
}

// The planner hears how the ask ended; the lookup when its answer is taken.
DnsEngine::Impl::Lookup* DnsEngine::Impl::ended(const Ask& sent, AskEnd end)
{
    --sent.channel->outstanding;
    if (!planner.ended(sent.number, end, Clock::now()))
        return nullptr;
    const auto found = lookups.find(sent.ticket);
    return found == lookups.end() ? nullptr : &found->second;
}

void DnsEngine::Impl::ReverseAnswered(void* arg, int status, int /*timeouts*/,
                                      unsigned char* answer, int length)
{
    std::unique_ptr<Ask> sent(static_cast<Ask*>(arg));
    if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED)
        return;
    Impl& engine = *sent->engine;
    const auto found = engine.lookups.find(sent->ticket);
    DnsAnswer read;
    AskEnd end = AskEnd::Timeout;
    // c-ares matched the ID and question already; an answer to another
    // question is still none.
    if (status == ARES_SUCCESS && found != engine.lookups.end()) {
        read = ReadAnswer(answer, length, found->second.queryName, ns_t_ptr);
        if (read.questionMatches)
            end = EndOf(read.rcode);
    }
    // The server's port closed: it will not answer, as glibc takes it.
    if (status == ARES_ECONNREFUSED)
        end = AskEnd::Refused;
    if (engine.ended(*sent, end) == nullptr)
        return;
    if (read.ptrNames.isEmpty()) {
        engine.reply(sent->ticket, {{}, false, LookupOutcome::NoName, {}}, {});
        return;
    }
    QList<QByteArray> names =
        engine.settings.allNames ? read.ptrNames : QList<QByteArray>{read.ptrNames.first()};
    QByteArray shown = ControlEscaped(names.first());
    engine.reply(sent->ticket,
                 {std::move(shown), false, LookupOutcome::NameFound, std::move(names)}, {});
}

void DnsEngine::Impl::ForwardAnswered(void* arg, int status, int /*timeouts*/,
                                      ares_addrinfo* result)
{
    std::unique_ptr<Ask> sent(static_cast<Ask*>(arg));
    std::unique_ptr<ares_addrinfo, void (*)(ares_addrinfo*)> owned(result, ares_freeaddrinfo);
    if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED)
        return;
    Impl& engine = *sent->engine;
    const Lookup* lookup = engine.ended(*sent, EndOfForward(status));
    if (lookup == nullptr)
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
    engine.reply(sent->ticket, {}, std::move(forward));
}

// Lookups that the planner ended without an answer.
void DnsEngine::Impl::failures()
{
    for (const DnsPlanner::Failure& failure : planner.failures()) {
        const auto found = lookups.find(failure.ticket);
        if (found == lookups.end())
            continue;
        if (found->second.query.forward)
            reply(failure.ticket, {}, {{}, true});
        else
            reply(failure.ticket, {{}, true, failure.outcome, {}}, {});
    }
    planner.failures().clear();
}

void DnsEngine::Impl::wait(Clock::time_point now)
{
    std::vector<pollfd> polled{{wakeFd, POLLIN, 0}};
    std::vector<Channel*> owners{nullptr};
    auto until = std::min(now + milliseconds(1000), planner.nextTick());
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
    for (const auto& serverChannels : channels)
        for (const auto& channel : serverChannels)
            if (channel)
                collect(*channel);
    for (const auto& channel : draining)
        collect(*channel);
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
    const auto timedOut = [&](const std::unique_ptr<Channel>& channel) {
        if (channel && channel->outstanding > 0 && channel->deadline <= after)
            ares_process_fd(channel->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    };
    for (const auto& serverChannels : channels)
        std::for_each(serverChannels.begin(), serverChannels.end(), timedOut);
    std::for_each(draining.begin(), draining.end(), timedOut);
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
