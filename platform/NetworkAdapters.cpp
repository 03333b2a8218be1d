#include "platform/NetworkAdapters.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstring>

namespace platform
{
namespace
{
// Closes the netlink socket on every way out.
struct NetlinkSocket
{
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    ~NetlinkSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Sends one dump request and hands every answer message to `onMessage`; false on any failure.
template <typename Header, typename OnMessage>
bool dump(int fd, std::uint16_t type, std::uint16_t answerType, std::uint8_t family, std::uint32_t sequence,
          OnMessage onMessage)
{
    struct
    {
        nlmsghdr header;
        Header body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    reinterpret_cast<std::uint8_t*>(&request.body)[0] = family; // both bodies begin with the family
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;

    alignas(nlmsghdr) char buffer[32768];
    for (;;)
    {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            return false;
        auto length = static_cast<unsigned int>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length))
        {
            if (message->nlmsg_seq != sequence)
                continue;
            if (message->nlmsg_type == NLMSG_DONE)
                return true;
            if (message->nlmsg_type == NLMSG_ERROR || (message->nlmsg_flags & NLM_F_DUMP_INTR) != 0)
                return false;
            if (message->nlmsg_type == answerType && message->nlmsg_len >= NLMSG_LENGTH(sizeof(Header)))
                onMessage(*static_cast<const Header*>(NLMSG_DATA(message)),
                          static_cast<const char*>(NLMSG_DATA(message)) + NLMSG_ALIGN(sizeof(Header)),
                          static_cast<unsigned int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(Header))));
        }
    }
}

// Wireless drivers answer the wireless-extensions name request; every other device refuses it.
bool isWireless(int fd, const std::string& name)
{
    iwreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return ::ioctl(fd, SIOCGIWNAME, &request) == 0;
}
} // namespace

std::vector<NetworkAdapter> queryNetworkAdapters()
{
    NetlinkSocket netlink;
    if (netlink.fd < 0)
        return {};

    std::vector<NetworkAdapter> adapters;
    const bool linksRead = dump<ifinfomsg>(
        netlink.fd, RTM_GETLINK, RTM_NEWLINK, AF_UNSPEC, 1, [&](const ifinfomsg& link, const char* attributes, unsigned int length) {
            NetworkAdapter adapter;
            adapter.index = link.ifi_index;
            int operationalState = IF_OPER_UNKNOWN;
            for (auto* attribute = reinterpret_cast<const rtattr*>(attributes); RTA_OK(attribute, length);
                 attribute = RTA_NEXT(attribute, length))
            {
                if (attribute->rta_type == IFLA_IFNAME)
                    adapter.name.assign(static_cast<const char*>(RTA_DATA(attribute)),
                                        strnlen(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
                else if (attribute->rta_type == IFLA_OPERSTATE && RTA_PAYLOAD(attribute) >= 1)
                    operationalState = *static_cast<const unsigned char*>(RTA_DATA(attribute));
            }
            // Drivers that do not track their state report "unknown"; the kernel treats those as up
            // while they are administratively up.
            adapter.isUp = operationalState == IF_OPER_UP
                || (operationalState == IF_OPER_UNKNOWN && (link.ifi_flags & IFF_UP) != 0);
            adapter.displayName = adapter.name;
            if (link.ifi_type == ARPHRD_ETHER)
                adapter.kind = isWireless(netlink.fd, adapter.name) ? LinkKind::Wireless : LinkKind::Ethernet;
            else if (link.ifi_type == ARPHRD_IEEE80211 || link.ifi_type == ARPHRD_IEEE80211_RADIOTAP)
                adapter.kind = LinkKind::Wireless;
            adapters.push_back(adapter);
        });
    if (!linksRead)
        return {};

    const bool addressesRead = dump<ifaddrmsg>(
        netlink.fd, RTM_GETADDR, RTM_NEWADDR, AF_INET, 2, [&](const ifaddrmsg& address, const char* attributes, unsigned int length) {
            const void* local = nullptr;
            const void* peer = nullptr;
            for (auto* attribute = reinterpret_cast<const rtattr*>(attributes); RTA_OK(attribute, length);
                 attribute = RTA_NEXT(attribute, length))
            {
                if (RTA_PAYLOAD(attribute) < 4)
                    continue;
                if (attribute->rta_type == IFA_LOCAL)
                    local = RTA_DATA(attribute);
                else if (attribute->rta_type == IFA_ADDRESS)
                    peer = RTA_DATA(attribute);
            }
            // On point-to-point links IFA_ADDRESS is the far end; IFA_LOCAL is ours.
            const void* own = local != nullptr ? local : peer;
            if (own == nullptr)
                return;
            std::uint32_t networkOrder;
            std::memcpy(&networkOrder, own, 4);
            for (auto& adapter : adapters)
                if (adapter.index == static_cast<int>(address.ifa_index))
                {
                    adapter.ipv4Addresses.push_back({ntohl(networkOrder), address.ifa_prefixlen});
                    break;
                }
        });
    if (!addressesRead)
        return {};
    return adapters;
}
} // namespace platform
