/*
 * Feeds made-up memory and descriptor curves through JudgeSoak and ReportSoakVerdict, and checks
 * flags, exit code and closing line together. Curve builds a steady run and lets each case bend it
 * sample by sample; no process is measured, so the results are the same on every run.
 */
#include "tests/soak/soak_judge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr double kWarmup = 340;

// A 20-minute soak sampled every 20 s: 40 MiB resident with a few hundred KiB
// of noise, 45 MiB peak, 9 descriptors; shape changes one sample.
std::vector<SoakSample> Curve(const std::function<void(SoakSample&)>& shape) {
  std::vector<SoakSample> samples;
  for (int i = 0; i <= 60; ++i) {
    SoakSample s;
    s.seconds = 20.0 * i;
    s.jobs = 3 * i;
    // Repeatable noise between -600 and +600 KiB, well inside the 4096 KiB tolerance.
    s.rssKiB = 40960 + (i * 7919) % 1201 - 600;
    s.hwmKiB = 46080;
    s.descriptors = 9;
    shape(s);
    samples.push_back(s);
  }
  return samples;
}

std::string Report(const SoakVerdict& verdict, int* exitCode) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  *exitCode = ReportSoakVerdict(out, verdict);
  // The buffer and length are only sure to be current after the close, and the buffer is then the
  // caller's to free.
  std::fclose(out);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

TEST(SoakJudge, FailsExactlyWhenMemoryOrDescriptorsGrowAfterWarmUp) {
  struct Case {
    const char* name;
    std::function<void(SoakSample&)> shape;
    bool resident, peak, descriptors;
  } cases[] = {
      {"flat with noise", [](SoakSample&) {}, false, false, false},
      {"growth during warm-up only",
       [](SoakSample& s) {
         // Starts 20400 KiB low and reaches the plain curve at 340 s, so nothing of the climb is
         // left in the measured samples.
         const double t = std::min(s.seconds, kWarmup);
         s.rssKiB -= static_cast<long>(60 * (kWarmup - t));
         s.hwmKiB -= static_cast<long>(60 * (kWarmup - t));
         s.descriptors += s.seconds < kWarmup ? 3 : 0;
       },
       false, false, false},
      {"resident leak of 8 KiB/s",
       [](SoakSample& s) {
         // Over the measured 840 s this adds 6720 KiB. The peak starts at 46080 and follows
         // resident memory up to 50705, a rise of 4625, so both exceed 4096. At 2 KiB/s the trend
         // is only about 1680.
         s.rssKiB += static_cast<long>(8 * s.seconds);
         s.hwmKiB = std::max(s.hwmKiB, s.rssKiB);
       },
       true, true, false},
      {"resident drift of 2 KiB/s, under the 4 MiB tolerance",
       [](SoakSample& s) { s.rssKiB += static_cast<long>(2 * s.seconds); }, false, false, false},
      {"peak rises by 8 MiB once", [](SoakSample& s) { s.hwmKiB += s.seconds >= 800 ? 8192 : 0; },
       false, true, false},
      {"one descriptor kept from 900 s on",
       [](SoakSample& s) { s.descriptors += s.seconds >= 900 ? 1 : 0; }, false, false, true},
      {"three descriptors open at one sample",
       [](SoakSample& s) { s.descriptors += s.seconds == 700 ? 3 : 0; }, false, false, true},
      {"one descriptor open at one sample",
       [](SoakSample& s) { s.descriptors += s.seconds == 700 ? 1 : 0; }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SoakVerdict verdict = JudgeSoak(Curve(c.shape), kWarmup);
    ASSERT_TRUE(verdict.judged);
    // Samples from 360 s to 1200 s, 20 s apart; the one at 340 s falls to warm-up.
    EXPECT_EQ(verdict.measuredSamples, 43u);
    EXPECT_EQ(verdict.residentGrows, c.resident);
    EXPECT_EQ(verdict.peakGrows, c.peak);
    EXPECT_EQ(verdict.descriptorsGrow, c.descriptors);
    int exitCode = -1;
    const std::string text = Report(verdict, &exitCode);
    const bool grew = c.resident || c.peak || c.descriptors;
    EXPECT_EQ(exitCode, grew ? 1 : 0) << text;
    EXPECT_NE(text.find(grew ? "soak: FAILED\n" : "soak: no growth\n"), std::string::npos) << text;
  }
}

TEST(SoakJudge, ARunTooShortToJudgeFails) {
  std::vector<SoakSample> samples = Curve([](SoakSample&) {});
  samples.resize(20);  // up to 380 s: two samples after warm-up
  const SoakVerdict verdict = JudgeSoak(samples, kWarmup);
  EXPECT_FALSE(verdict.judged);
  int exitCode = -1;
  const std::string text = Report(verdict, &exitCode);
  EXPECT_EQ(exitCode, 1);
  EXPECT_NE(text.find("too few samples after warm-up (2)"), std::string::npos) << text;
}

}  // namespace
