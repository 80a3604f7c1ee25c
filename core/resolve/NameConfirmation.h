#pragma once

#include "LookUpHostName.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

// Confirms the names that a batch's reverse lookups found (the confirmNames
// option): a name counts only when a forward lookup of it in the address's
// family gives the address back. Each distinct name and family is asked once
// per batch (the answers of the last BatchRows::MaxRemembered names kept), and
// its answer decides every address waiting for it; an address is decided once
// all its names are answered. Apart from the rows because it works on the
// engines' threads: it has no lock of its own, the batch calls it under its
// lock.
class NameConfirmation
{
public:
    // Asks `name` forward in the family of `target` for the row of
    // `firstLine`, which waits for it.
    using AskForward = std::function<void(const QByteArray& name, const InetAddress& target,
                                          std::size_t firstLine)>;
    // An address decided: its confirmed names kept (every name asked for),
    // or its outcome NameUnconfirmed.
    using Decided = std::function<void(const InetAddress& address, std::size_t firstLine,
                                       ReverseLookupResult& result)>;

    NameConfirmation(bool allNames, AskForward ask, Decided decided);

    // Each name of a reverse answer that found some is looked up forward,
    // unless it was in this batch already; the answers, now or when they
    // come, decide.
    void confirm(const InetAddress& address, std::size_t firstLine, ReverseLookupResult result);
    // The forward answer for `name` in a family: the addresses it gave (none
    // when it failed).
    void forwardEnded(const QByteArray& name, bool ipv6, std::vector<InetAddress> addresses);

private:
    // A forward lookup's name (in lower case: DNS names ignore letter case) and family.
    struct NameKey
    {
        QByteArray name;
        bool ipv6 = false;

        bool operator==(const NameKey&) const = default;
    };
    struct NameKeyHash
    {
        std::size_t operator()(const NameKey& key) const;
    };
    // An address whose names wait for their forward lookups.
    struct Confirming
    {
        InetAddress address;
        std::size_t firstLine = 0;
        ReverseLookupResult result;
        // What a forward answer must hold: the address as DNS is asked about it.
        InetAddress target;
        std::vector<bool> confirmed;
        // Forward lookups of its names still to answer.
        std::size_t pendingForward = 0;
    };
    // A name's forward lookup, once per batch: the addresses waiting for it
    // (Confirming's number and the name's place among its names), then its answer.
    struct ForwardName
    {
        bool done = false;
        std::vector<InetAddress> addresses;
        std::vector<std::pair<std::uint64_t, std::size_t>> waiting;
    };

    void decide(Confirming& waiting);

    const bool m_allNames;
    const AskForward m_ask;
    const Decided m_decided;
    std::unordered_map<std::uint64_t, Confirming> m_confirming;
    std::uint64_t m_nextConfirming = 0;
    // The forward lookups of names asked, those answered forgotten beyond
    // MaxRemembered, oldest first.
    std::unordered_map<NameKey, ForwardName, NameKeyHash> m_forwardNames;
    std::deque<NameKey> m_forwardOrder;
};
