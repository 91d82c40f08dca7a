#include "services/posix/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "services/console.h"
#include "services/posix/run_signals.h"
#include "tests/support/own_signal_handler.h"
#include "tests/support/pipe.h"
#include "tests/support/process.h"

namespace qbconv {
namespace {

using testing::ActionOf;
using testing::own_handler_calls;
using testing::OwnHandlerOn;
using testing::Pipe;
using testing::SignalWhenBlockedIn;

class ConsoleOutputTest : public ::testing::Test {
 protected:
  ConsoleOutputTest() { TakeBreakRequest(); }
  ~ConsoleOutputTest() override { TakeBreakRequest(); }
};

TEST_F(ConsoleOutputTest, WriteAllWritesEverythingThroughSignalsAndPartialWrites) {
  OwnHandlerOn own(SIGUSR1);  // installed without SA_RESTART: a blocked write is cut short
  struct sigaction cut_short = ActionOf(SIGUSR1);
  ASSERT_EQ(cut_short.sa_flags & SA_RESTART, 0);
  Pipe channel;
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  own_handler_calls = 0;
  const pthread_t writer = pthread_self();
  std::string received;
  const pid_t writer_id = testing::ThisThreadId();
  std::thread reader([&] {
    // Five signals, each while the write waits for room in the full pipe.
    for (int i = 0; i < 5; ++i) {
      if (!testing::AwaitBlockedIn(writer_id, "pipe_write")) break;
      const std::sig_atomic_t calls_before = own_handler_calls;
      pthread_kill(writer, SIGUSR1);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (own_handler_calls == calls_before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    }
    char chunk[4096];
    for (ssize_t got; (got = read(channel.ends[0], chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<size_t>(got));
    }
  });
  EXPECT_TRUE(WriteAll(channel.ends[1], bytes.data(), bytes.size()));
  close(channel.ends[1]);
  channel.ends[1] = -1;
  reader.join();
  EXPECT_GT(own_handler_calls, 0);  // the signals came; some may have been merged
  EXPECT_TRUE(received == bytes);
}

TEST_F(ConsoleOutputTest, WriteAllFailsWhenNobodyReads) {
  RunSignals signals;
  signals.Take(RunSignalPlan{});  // SIGPIPE ignored: the write fails instead
  Pipe channel;
  close(channel.ends[0]);
  channel.ends[0] = -1;
  EXPECT_FALSE(WriteAll(channel.ends[1], "lost", 4));
}

// A pipe that holds all it can: a write to it waits for room that never comes.
struct FullPipe {
  FullPipe() {
    fcntl(pipe.ends[1], F_SETFL, fcntl(pipe.ends[1], F_GETFL) | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(pipe.ends[1], block.data(), block.size()) > 0) {
    }
    fcntl(pipe.ends[1], F_SETFL, fcntl(pipe.ends[1], F_GETFL) & ~O_NONBLOCK);
  }
  Pipe pipe;
};

TEST_F(ConsoleOutputTest, ABreakEndsAStuckWriteAndNoConsoleWriteWaitsAfterIt) {
  FullPipe output;
  RunSignals signals;
  signals.Take(RunSignalPlan{});
  EXPECT_TRUE(ConsoleMayWait());
  std::thread sender = SignalWhenBlockedIn(SIGTERM, "pipe_write");
  const std::string row(100, 'r');
  EXPECT_FALSE(WriteAll(output.pipe.ends[1], row.data(), row.size()));
  sender.join();
  EXPECT_TRUE(TakeBreakRequest());
  EXPECT_FALSE(ConsoleMayWait());  // the output stays stuck, with the break taken
  EXPECT_FALSE(WriteAll(output.pipe.ends[1], row.data(), row.size()));  // at once
  EXPECT_EQ(fcntl(output.pipe.ends[1], F_GETFL) & O_NONBLOCK, 0);       // left as it was
  signals.GiveBack();
  signals.Take(RunSignalPlan{});  // a new run waits again
  EXPECT_TRUE(ConsoleMayWait());
}

TEST_F(ConsoleOutputTest, OnceABreakIsRequestedWritesThatFitStillGoWhole) {
  Pipe output;
  RunSignals signals;
  signals.Take(RunSignalPlan{});
  RequestBreak();
  EXPECT_TRUE(WriteAll(output.ends[1], "last row", 8));
  char bytes[8];
  EXPECT_EQ(read(output.ends[0], bytes, sizeof bytes), 8);
  EXPECT_EQ(std::string(bytes, 8), "last row");
}

}  // namespace
}  // namespace qbconv
