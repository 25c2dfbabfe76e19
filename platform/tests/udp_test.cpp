/*
 * Tests plat::SystemUdp() on loopback. The fixture starts the layer and opens two sockets bound to
 * port 0, so the system picks two distinct ports, and it releases both sockets before Cleanup. The
 * tests send between the sockets and check the sender address, truncation of large datagrams,
 * receive timeouts and port conflicts.
 */
#include "platform/udp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using Received = plat::UdpSocket::Received;

class Loopback : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(udp_.Startup());
        a_ = udp_.Open();
        b_ = udp_.Open();
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
        // Binding to 0 lets the system choose a free port, which LocalPort must then report as
        // nonzero.
        ASSERT_TRUE(a_->Bind(0));
        ASSERT_TRUE(b_->Bind(0));
        ASSERT_NE(a_->LocalPort(), 0);
        ASSERT_NE(a_->LocalPort(), b_->LocalPort());
    }
    void TearDown() override {
        // The sockets are released before Cleanup ends the layer.
        a_.reset();
        b_.reset();
        udp_.Cleanup();
    }

    plat::Udp& udp_ = plat::SystemUdp();
    std::unique_ptr<plat::UdpSocket> a_, b_;
};

TEST_F(Loopback, DatagramsGoBothWaysWithTheSendersAddress) {
    ASSERT_TRUE(a_->SendTo(b_->LocalPort(), "ping", 4));
    char buf[64] = {};
    Received r = b_->Receive(buf, sizeof buf, 10000);
    ASSERT_EQ(r.kind, Received::Datagram);
    EXPECT_EQ(std::string(buf, r.size), "ping");
    EXPECT_FALSE(r.truncated);
    // Both sockets are on loopback, so the sender address is plat::kLoopback and the sender port
    // is a_'s bound port.
    EXPECT_EQ(r.from_ip, plat::kLoopback);
    EXPECT_EQ(r.from_port, a_->LocalPort());

    ASSERT_TRUE(b_->SendTo(r.from_port, "pong!", 5));
    r = a_->Receive(buf, sizeof buf, -1);
    ASSERT_EQ(r.kind, Received::Datagram);
    EXPECT_EQ(std::string(buf, r.size), "pong!");
    EXPECT_EQ(r.from_port, b_->LocalPort());
}

TEST_F(Loopback, LargerDatagramIsCutAndFlagged) {
    std::string big(100, '\0');
    // 100 bytes cycling from 'A' to 'Z'. A 10-byte buffer receives "ABCDEFGHIJ".
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 26);
    ASSERT_TRUE(a_->SendTo(b_->LocalPort(), big.data(), big.size()));
    ASSERT_TRUE(a_->SendTo(b_->LocalPort(), "next", 4));

    char buf[10] = {};
    Received r = b_->Receive(buf, sizeof buf, 10000);
    ASSERT_EQ(r.kind, Received::Datagram);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.error, 10040u);  // WSAEMSGSIZE, on both sides
    ASSERT_EQ(r.size, sizeof buf);
    EXPECT_EQ(std::string(buf, r.size), big.substr(0, sizeof buf));

    // The rest of the cut datagram is gone; the next one arrives whole.
    r = b_->Receive(buf, sizeof buf, 10000);
    ASSERT_EQ(r.kind, Received::Datagram);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(std::string(buf, r.size), "next");
}

TEST_F(Loopback, ReceiveTimesOutWhenNothingComes) {
    char buf[8];
    const auto start = std::chrono::steady_clock::now();
    // A 60 ms timeout with nothing sent must give Timeout. The 50 ms lower bound leaves room for
    // timer slack.
    const Received r = b_->Receive(buf, sizeof buf, 60);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.kind, Received::Timeout);
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(Loopback, PortInUseCannotBeBoundAgain) {
    auto c = udp_.Open();
    ASSERT_NE(c, nullptr);
    // a_ still holds its port, so binding a third socket to it must fail.
    EXPECT_FALSE(c->Bind(a_->LocalPort()));
}

}  // namespace
