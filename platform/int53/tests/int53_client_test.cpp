// The program side of interrupt 53h against a stand-in server on a thread:
// the vector, what Attach passes, and the absence cases.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/int53/int53.h"
#include "platform/int53/int53_wire.h"

namespace {

namespace fs = std::filesystem;
using int53::Registers;

// A socket at a scratch path named by the override variable; `serve`
// answers one connection.
class FakeRunTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal. The
    // directory it makes has mode 0700 and our user as owner, which SafeSocketDirectory requires
    // of the named socket's directory.
    char pattern[] = "/tmp/int53_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/socket";
    setenv(int53::wire::kSocketVariable, path_.c_str(), 1);
  }
  void TearDown() override {
    // The thread must end first: it uses listener_ in accept, and destroying a std::thread that is
    // still joinable would terminate the process.
    if (server_.joinable()) server_.join();
    if (listener_ >= 0) close(listener_);
    unsetenv(int53::wire::kSocketVariable);
    fs::remove_all(dir_);
  }
  // Binds and listens without accepting. The backlog of 4 lets clients connect before Serve has
  // started its thread; their connections wait in the queue.
  void Listen() {
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path is 29 characters, 22 for the directory and 7 for "/socket", so it fits sun_path
    // with its terminator.
    std::strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
  }
  // Accepts connections until one sends something; hands it to `serve`.
  void Serve(std::function<void(int connection, const std::uint8_t* request, int fds)> serve) {
    server_ = std::thread([this, serve] {
      for (;;) {
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::uint8_t request[32];
        alignas(struct cmsghdr) char control[256];
        struct iovec part {
          request, sizeof request
        };
        struct msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(connection, &message, 0);
        if (got <= 0) {  // the vector's probe
          close(connection);
          continue;
        }
        int fds = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
          // The data length divided by the size of a descriptor: four descriptors make 16 bytes,
          // so the count is 4.
          const int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
          int passed[8];
          std::memcpy(passed, CMSG_DATA(c), sizeof(int) * static_cast<std::size_t>(count));
          // The server is a thread of the test's own process, so the received descriptors are
          // duplicates in the same table. They are closed here because the tests need only their
          // number.
          for (int i = 0; i < count; ++i) close(passed[i]);
          fds += count;
        }
        serve(connection, request, fds);
        close(connection);
        return;
      }
    });
  }
  std::string dir_, path_;
  int listener_ = -1;
  std::thread server_;
};

TEST(InterruptVector, OnlyTheRunTimesVectorIsEverSet) {
  // This is a plain TEST without the fixture, so it sets and clears the variable itself. The path
  // lies in a directory that should not exist, so no server can be found there.
  setenv(int53::wire::kSocketVariable, "/nonexistent/socket", 1);
  for (int number : {0x00, 0x21, 0x53, 0xFF}) {
    const dos::InterruptVector vector = dos::GetInterruptVector(static_cast<std::uint8_t>(number));
    EXPECT_EQ(vector.segment, 0) << number;
    EXPECT_EQ(vector.offset, 0) << number;
  }
  unsetenv(int53::wire::kSocketVariable);
}

TEST_F(FakeRunTime, AStaleSocketThatNobodyAnswersIsAnEmptyVector) {
  Listen();
  // Closing a listening socket does not remove its file, which leaves the state a killed run time
  // would. The -1 keeps TearDown from closing the same descriptor number again.
  close(listener_);
  listener_ = -1;
  ASSERT_TRUE(fs::exists(path_));
  const dos::InterruptVector vector = dos::GetInterruptVector(0x53);
  EXPECT_EQ(vector.segment, vector.offset);
}

TEST_F(FakeRunTime, AttachPassesTheRegistersAndFourDescriptors) {
  Listen();
  // Connections made here, before Serve runs, wait in the backlog. Serve passes over those that
  // close without sending and goes on to the Attach.
  EXPECT_NE(dos::GetInterruptVector(0x53).segment, dos::GetInterruptVector(0x53).offset);
  int fds_seen = -1;
  Registers seen;
  Serve([&](int connection, const std::uint8_t* request, int fds) {
    fds_seen = fds;
    seen = int53::wire::DecodeRequest(request);
    Registers answer = seen;
    answer.dx = int53::kAttachAnswer;
    std::uint8_t reply[int53::wire::kReplySize];
    int53::wire::EncodeReply(answer, {}, reply);
    send(connection, reply, sizeof reply, 0);
  });
  int53::ProgramMemory memory(1000);
  // 1000 bytes are rounded up to whole 16-byte paragraphs: 1015 / 16 = 63, and 63 * 16 = 1008. The
  // last byte is 62 * 16 + 15 = 1007, while 63:0 is 1008, one past the end.
  EXPECT_EQ(memory.Size(), 1008u);
  EXPECT_NE(memory.At(62, 15), nullptr);
  EXPECT_EQ(memory.At(63, 0), nullptr);
  Registers regs;
  regs.SetBH(int53::kAttachGroup);
  regs.es = 0x1234;
  const int53::CallOutcome outcome = int53::Interrupt53(memory, regs);
  // The join makes the thread's writes to seen and fds_seen visible here, and makes sure the
  // connection is closed before the second call below.
  server_.join();
  EXPECT_EQ(outcome.resume, int53::Resume::kNext);
  EXPECT_EQ(regs.dx, int53::kAttachAnswer);
  EXPECT_EQ(seen.es, 0x1234);
  EXPECT_EQ(seen.BH(), int53::kAttachGroup);
  EXPECT_EQ(fds_seen, int53::wire::kAttachFds);
  // The server closed the connection: the next call finds the run time lost.
  regs.bx = int53::Code(int53::Function::kClearScreen);
  EXPECT_EQ(int53::Interrupt53(memory, regs).exit_code, int53::kExitRunTimeLost);
}

TEST_F(FakeRunTime, AHandlerThatAnswersAnotherDxOrNothingLeavesTheRunTimeAbsent) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers);
    // The listener is kept for the second round, as binding again to the existing file would fail.
    if (listener_ < 0) Listen();
    Serve([&](int connection, const std::uint8_t* request, int) {
      // Serve closes the connection after this return, so the client reads an end of file instead
      // of a reply and keeps its registers. In the other round the request is echoed, so dx comes
      // back as it was sent.
      if (!answers) return;
      std::uint8_t reply[int53::wire::kReplySize];
      int53::wire::EncodeReply(int53::wire::DecodeRequest(request), {}, reply);
      send(connection, reply, sizeof reply, 0);
    });
    int53::ProgramMemory memory(64);
    Registers regs;
    regs.SetBH(int53::kAttachGroup);
    int53::Interrupt53(memory, regs);
    // Needed in each round: assigning a new thread to server_ while the old one is joinable would
    // terminate the process.
    server_.join();
    EXPECT_NE(regs.dx, int53::kAttachAnswer);
  }
}

}  // namespace

// The socket's name and the wait for the answer come from the host-call
// table, so a test can name the socket and see or fail the wait.
TEST_F(FakeRunTime, TheAttachNamesItsSocketAndWaitsThroughTheHostCalls) {
  // With the variable gone from the real environment, the Attach can reach this socket only
  // through the replaced getenv.
  unsetenv(int53::wire::kSocketVariable);
  const std::string path = path_;
  // Taken from the real table so that the replacement has the system's function to forward other
  // names to, and does not call itself.
  const auto real_getenv = platform::host::RealHost().getenv;
  platform::host::ScopedHostCall named(&platform::host::HostCalls::getenv, [real_getenv, path](const char* name) {
    return std::strcmp(name, int53::wire::kSocketVariable) == 0 ? path.c_str()
                                                                : real_getenv(name);
  });
  int waits = 0;
  const auto real_ppoll = platform::host::RealHost().ppoll;
  platform::host::ScopedHostCall counted(
      &platform::host::HostCalls::ppoll,
      [&waits, real_ppoll](struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                           const sigset_t* mask) {
        ++waits;
        return real_ppoll(fds, count, timeout, mask);
      });
  Listen();
  Serve([&](int connection, const std::uint8_t* request, int) {
    Registers answer = int53::wire::DecodeRequest(request);
    answer.dx = int53::kAttachAnswer;
    std::uint8_t reply[int53::wire::kReplySize];
    int53::wire::EncodeReply(answer, {}, reply);
    send(connection, reply, sizeof reply, 0);
  });
  int53::ProgramMemory memory(64);
  Registers regs;
  regs.SetBH(int53::kAttachGroup);
  EXPECT_EQ(int53::Interrupt53(memory, regs).resume, int53::Resume::kNext);
  shutdown(listener_, SHUT_RDWR);  // a server never called stops waiting
  server_.join();
  EXPECT_EQ(regs.dx, int53::kAttachAnswer);
  // AwaitAnswer polls before it looks at anything else, so even an immediate reply costs one wait.
  // A slow server or an interrupted poll can add more, hence no exact count.
  EXPECT_GE(waits, 1);
}
