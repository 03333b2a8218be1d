// Runs in a network namespace of its own: only loopback exists, nothing leaves the machine.

#include "osc/OscPacketWriter.h"
#include "osc/THOscRemoteClient.h"
#include "OscTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

using namespace osctest;

extern char** environ;

namespace
{
// A UDP socket on 127.0.0.1 with a port of the system's choice.
class Receiver
{
public:
    Receiver()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("receiver socket");
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Receiver() { ::close(fd); }

    // The next datagram, or nothing within the wait.
    std::optional<std::string> receive(int waitMs = 1000)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1)
            return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    int fd = -1;
    int port = 0;
};

int openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

OscPacketWriter positionBundle(const std::string& id)
{
    OscPacketWriter w;
    w.openBundle(1).appendMessage(positionMessage(id, 1.0f, 2.5f, -3.25f)).closeBundle();
    return w;
}

std::string packet(const OscPacketWriter& w)
{
    return std::string(w.data(), w.size());
}
} // namespace

TEST(THOscRemoteClient, OneDatagramPerSendWithTheWritersBytes)
{
    Receiver receiver;
    THOscRemoteClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", receiver.port));
    EXPECT_EQ(client.lastError, 0);

    const OscPacketWriter first = positionBundle("5");
    ASSERT_EQ(first.size(), 56u);
    OscPacketWriter second;
    second.appendMessage(positionMessage("12", 0, 0, 0));
    client.send(first);
    client.send(second);
    client.send(first);

    EXPECT_EQ(receiver.receive(), packet(first));
    EXPECT_EQ(receiver.receive(), packet(second));
    EXPECT_EQ(receiver.receive(), packet(first));
    EXPECT_EQ(receiver.receive(100), std::nullopt);
    EXPECT_EQ(first.size(), 56u);
}

TEST(THOscRemoteClient, ConnectAndCloseNeverLeakOrCloseTwice)
{
    Receiver receiver;
    const int before = openDescriptors();
    {
        THOscRemoteClient client;
        EXPECT_TRUE(client.connect("127.0.0.1", receiver.port));
        EXPECT_TRUE(client.connect("127.0.0.1", receiver.port)); // the first socket is closed
        EXPECT_EQ(openDescriptors(), before + 1);
        client.send(positionBundle("1"));
        EXPECT_TRUE(receiver.receive().has_value());

        client.close();
        EXPECT_EQ(openDescriptors(), before);
        // A descriptor opened now may get the number of the closed socket: a second close, and the
        // destructor, must leave it alone.
        const int bystander = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(bystander, 0);
        client.close();
        EXPECT_NE(::fcntl(bystander, F_GETFD), -1);

        // Closed, then connected again: a fresh socket.
        EXPECT_TRUE(client.connect("127.0.0.1", receiver.port));
        client.send(positionBundle("2"));
        EXPECT_EQ(receiver.receive(), packet(positionBundle("2")));
        client.close();
        client.close();
        EXPECT_NE(::fcntl(bystander, F_GETFD), -1);
        ::close(bystander);
    }
    THOscRemoteClient neverConnected;
    neverConnected.close();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(THOscRemoteClient, SendWithoutSocketMakesOneForTheLastDestination)
{
    Receiver receiver;
    THOscRemoteClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", receiver.port));
    client.close();
    const int closed = openDescriptors();
    client.send(positionBundle("3"));
    EXPECT_EQ(receiver.receive(), packet(positionBundle("3")));
    EXPECT_EQ(openDescriptors(), closed + 1);
    client.send(positionBundle("4")); // reuses it
    EXPECT_EQ(receiver.receive(), packet(positionBundle("4")));
    EXPECT_EQ(openDescriptors(), closed + 1);
}

TEST(THOscRemoteClient, DestinationFollowsTheAddressReadingOfInetAddr)
{
    Receiver receiver;
    struct Case
    {
        std::string ip;
        int port;
        bool arrives;
    };
    const Case cases[] = {
        {"127.0.0.1", receiver.port, true},
        {"127.1", receiver.port, true},                 // the short dotted forms are IPv4 addresses too
        {"127.0.0.1", receiver.port + 65536, true},     // only the low 16 bits of the port count
        {"localhost", receiver.port, false},            // no name lookup: 255.255.255.255
        {"", receiver.port, false},
        {"127.0.0.256", receiver.port, false},
    };
    for (const auto& c : cases)
    {
        THOscRemoteClient client;
        EXPECT_TRUE(client.connect(c.ip, c.port)) << c.ip;
        client.send(positionBundle("8"));
        EXPECT_EQ(receiver.receive(c.arrives ? 1000 : 100).has_value(), c.arrives) << c.ip << " " << c.port;
        EXPECT_EQ(client.lastError, 0) << "a failed send is not recorded";
    }
}

TEST(THOscRemoteClient, SocketCreationFailureIsReportedAndRetriedBySend)
{
    Receiver receiver;
    THOscRemoteClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", receiver.port));
    client.close();

    // Let no further descriptor be opened.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool connected = client.connect("127.0.0.2", receiver.port + 1);
    const int errorAfterConnect = client.lastError;
    client.lastError = 0;
    client.send(positionBundle("6")); // no socket can be made: dropped
    const int errorAfterSend = client.lastError;
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(connected);
    EXPECT_EQ(errorAfterConnect, EMFILE);
    EXPECT_EQ(errorAfterSend, EMFILE);
    // The next send tries again, to the destination of the last successful connect.
    client.send(positionBundle("7"));
    EXPECT_EQ(receiver.receive(), packet(positionBundle("7")));
    EXPECT_EQ(receiver.receive(100), std::nullopt);
}

// liblo's oscdump, an independent OSC receiver, prints what our sender sends.
TEST(THOscRemoteClient, OscdumpPrintsOurBundle)
{
    int port;
    {
        Receiver probe; // a port that is free now; oscdump takes it over
        port = probe.port;
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>(OSCDUMP_PROGRAM), const_cast<char*>("-L"), const_cast<char*>(portText.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, OSCDUMP_PROGRAM, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    OscPacketWriter w;
    w.openBundle(1)
        .appendMessage(positionMessage("5", 1.0f, 2.5f, -3.25f))
        .appendMessage(positionMessage("42", -0.5f, 0.0f, 1000.0f))
        .closeBundle();
    THOscRemoteClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", port));

    // oscdump needs a moment to bind; datagrams sent before that are lost, so send until it speaks.
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (printed.find("/trkr/src/42/xyz") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        if (printed.empty())
            client.send(w);
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) == 1)
        {
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            printed.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);

    EXPECT_NE(printed.find(" /trkr/src/5/xyz fff 1.000000 2.500000 -3.250000\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" /trkr/src/42/xyz fff -0.500000 0.000000 1000.000000\n"), std::string::npos) << printed;
}
