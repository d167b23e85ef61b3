#include "engine/Decimator.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The last stage, from twice the output rate (bench/engine/DecimatorDesign.cpp made
// it, and prints it again): 240 taps approximating a delay of 64 samples from 0 to
// 20000/88200 cycles per sample and 0 from 0.25 on, within 0.00057 in the pass band
// (0.0049 dB) and 106 dB down in the stop band. Tap n weighs the input n samples old.
constexpr int kLastTaps = 240;
constexpr double kLastDelay = 64.0;
constexpr float kLast[kLastTaps] = {
    1.41056507e-05,  9.04397457e-05,  0.000201023722,  0.000212285959,  4.52367567e-05,  -0.000132912464,
    -8.10564306e-05, 0.000120908247,  0.000125077277,  -0.000114410897, -0.000185412384, 9.45633365e-05,
    0.000258517015,  -5.16810505e-05, -0.000338921731, -2.14282591e-05, 0.000419452408,  0.0001307075,
    -0.000490835344, -0.000280721433, 0.000541477697,  0.000474138826,  -0.000557394815, -0.000710998836,
    0.000522352813,  0.000987924403,  -0.000418147596, -0.00129724911,  0.000225092721,  0.00162615418,
    7.73657594e-05,  -0.00195575203,  -0.000509847363, 0.00226017786,   0.00109214219,   -0.00250557484,
    -0.00184218108,  0.00264895591,   0.00277498318,   -0.00263668597,  -0.00390155055,  0.00240233331,
    0.00522783957,   -0.00186321,     -0.006753786,    0.000914553879,  0.00847251061,   0.000580912572,
    -0.0103696976,   -0.0028124887,   0.0124232471,    0.00606018491,   -0.0146031873,   -0.0107771233,
    0.0168719441,    0.0177839641,    -0.0191849023,   -0.0287993923,   0.0214913506,    0.048247721,
    -0.0237357132,   -0.0923027173,   0.0258591063,    0.306472987,     0.472198874,     0.327848375,
    0.0295018423,    -0.113035046,    -0.0309038945,   0.0677159503,    0.0319546498,    -0.0464257151,
    -0.0326082855,   0.033053346,     0.0328277498,    -0.0232544784,   -0.032586474,    0.0154045168,
    0.0318698101,    -0.00878750812,  -0.0306760278,   0.003061753,     0.0290169436,    0.00193873234,
    -0.0269179977,   -0.00629077479,  0.0244178865,    0.0100247664,    -0.0215676427,   -0.013147925,
    0.0184292831,    0.0156580657,    -0.0150739746,   -0.017552197,    0.0115798675,    0.0188321136,
    -0.00802959781,  -0.0195079539,   0.00450762594,   0.0196003709,    -0.00109744805,  -0.019141553,
    -0.00212114421,  0.0181753896,    0.00507471105,   -0.0167568307,   -0.0076985471,   0.0149506591,
    0.00993876997,   -0.0128297145,   -0.0117539698,   0.0104727512,    0.0131164119,    -0.0079619782,
    -0.0140126925,   0.00538048241,   0.0144438939,    -0.00280958181,  -0.0144251538,   0.000326286128,
    0.0139847705,    0.00199908018,   -0.013162802,    -0.00410493603,  0.0120092938,    0.00594017003,
    -0.0105821546,   -0.00746539608,  0.00894485041,   0.00865377393,   -0.00716391718,  -0.00949130021,
    0.00530650886,   0.00997663848,   -0.00343797263,  -0.0101204552,   0.00161964679,   0.00994435418,
    9.31276445e-05,  -0.00947942026,  -0.00165262388,  0.00876451097,   0.00302000507,   -0.00784429628,
    -0.00416614488,  0.00676722871,   0.00507205725,   -0.00558345066,  -0.00572886411,  0.00434279907,
    0.00613739714,   -0.0030929218,   -0.00630740589,  0.00187764014,   0.00625649421,   -0.000735552283,
    -0.00600878149,  -0.000301017077, 0.00559343025,   0.00120676414,   -0.00504304515,  -0.00196376978,
    0.00439209212,   0.00256156176,   -0.00367533136,  -0.00299682422,  0.00292640924,   0.0032728645,
    -0.00217658048,  -0.00339881005,  0.00145368441,   0.00338866189,   -0.000781326613, -0.00326019176,
    0.000178356277,  0.00303381379,   0.000341431471,  -0.00273141614,  -0.000769305567, 0.00237527862,
    0.00110141747,   -0.00198705145,  -0.00133838318,  0.00158690289,   0.00148474285,   -0.00119279418,
    -0.00154826383,  0.000819969631,  0.00153920858,   -0.000480597344, -0.00146953401,  0.000183630575,
    0.00135214033,   6.51963637e-05,  -0.00120012998,  -0.000263182417, 0.00102618232,   0.000410384295,
    -0.000841993664, -0.000509206497, 0.000657871366,  0.000563961512,  -0.000482416508, -0.000580358203,
    0.000322370208,  0.000565022696,  -0.000182540927, -0.000525003066, 6.58781064e-05,  0.000467356847,
    2.64022146e-05,  -0.000398762088, -9.45823631e-05, 0.000325240806,  0.000140196105,  -0.000251924939,
    -0.000165716003, 0.00018294176,   0.000174271205,  -0.00012133873,  -0.000169338411, 6.91161913e-05,
    0.00015449879,   -2.72783873e-05, -0.000133196751, -4.03664035e-06, 0.000108586348,  2.54476527e-05,
    -8.33934173e-05, -3.8204973e-05,  5.98573824e-05,  4.42111086e-05,  -3.95889838e-05, -4.63388315e-05,
    2.28715835e-05,  4.9572529e-05,   -3.68046744e-06, -5.88942785e-05, -5.62890709e-05, -2.22292583e-05};

// The half-band stages: Kaiser-windowed sincs, 104 dB down or more from the stop
// edge, where the stage's output rate less half the output rate begins. 35 taps from
// four times the output rate (transition 0.125 to 0.375 of the input rate), 23 from
// eight times (0.0625 to 0.4375).
constexpr double kKaiserBeta = 11.5;
constexpr int kHalfBandTaps[2] = {23, 35};

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60 && term > 1e-17 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The taps at odd offsets 1, 3, 5, ... from the centre of a half-band of `taps` taps
// (4k + 3), scaled so that the gain at 0 Hz is 1; the centre tap is 0.5.
struct half_band {
  float odd[(35 + 1) / 4] = {};
  int count = 0;
  explicit half_band(int taps) {
    const int half = (taps - 1) / 2;
    count = (half + 1) / 2;
    double raw[(35 + 1) / 4], sum = 0.0;
    for (int i = 0; i < count; ++i) {
      const double n = 2 * i + 1;
      const double r = n / half;
      const double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / BesselI0(kKaiserBeta);
      raw[i] = std::sin(kPi * n / 2.0) / (kPi * n) * window;
      sum += 2.0 * raw[i];
    }
    for (int i = 0; i < count; ++i) odd[i] = float(raw[i] * 0.5 / sum);
  }
};

const half_band& HalfBand(int which) {
  static const half_band bands[2] = {half_band(kHalfBandTaps[0]), half_band(kHalfBandTaps[1])};
  return bands[which];
}

// The last stage's taps turned around, the newest sample's last, for a dot product
// that runs forward through the history.
struct reversed {
  float taps[kLastTaps];
  reversed() {
    for (int k = 0; k < kLastTaps; ++k) taps[k] = kLast[kLastTaps - 1 - k];
  }
};

const float* LastStage() {
  static const reversed last;
  return last.taps;
}

static_assert(kLastTaps % 8 == 0, "the last stage's sums run eight taps at a time");

// The last stage's outputs out[from .. frames) from history (see stage::Run), eight
// taps a step. The portable code keeps two four-wide partial sums a and b per output;
// here one eight-wide sum holds a in its low half and b in its high half, with the same
// products added in the same order (no fused multiply-add), so the two give the same
// samples bit for bit.
__attribute__((target("avx"))) void LastStageAvx(const float* history, const float* taps, int count, float* out,
                                                 int frames) {
  typedef float v8 __attribute__((vector_size(32)));
  typedef float v4 __attribute__((vector_size(16)));
  int m = 0;
  for (; m + 4 <= frames; m += 4) {
    const float* x = history + 2 * m + 1;
    v8 c0 = {0, 0, 0, 0, 0, 0, 0, 0}, c1 = c0, c2 = c0, c3 = c0;
    for (int k = 0; k < count; k += 8) {
      v8 t, x0, x1, x2, x3;
      std::memcpy(&t, taps + k, sizeof t);
      std::memcpy(&x0, x + k, sizeof x0);
      std::memcpy(&x1, x + k + 2, sizeof x1);
      std::memcpy(&x2, x + k + 4, sizeof x2);
      std::memcpy(&x3, x + k + 6, sizeof x3);
      c0 += x0 * t;
      c1 += x1 * t;
      c2 += x2 * t;
      c3 += x3 * t;
    }
    const v8 c[4] = {c0, c1, c2, c3};
    for (int j = 0; j < 4; ++j) {
      const v4 a = v4{c[j][0], c[j][1], c[j][2], c[j][3]} + v4{c[j][4], c[j][5], c[j][6], c[j][7]};
      out[m + j] = (a[0] + a[1]) + (a[2] + a[3]);
    }
  }
  for (; m < frames; ++m) {
    const float* x = history + 2 * m + 1;
    v8 c = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < count; k += 8) {
      v8 t, xk;
      std::memcpy(&t, taps + k, sizeof t);
      std::memcpy(&xk, x + k, sizeof xk);
      c += xk * t;
    }
    const v4 a = v4{c[0], c[1], c[2], c[3]} + v4{c[4], c[5], c[6], c[7]};
    out[m] = (a[0] + a[1]) + (a[2] + a[3]);
  }
}

// Reads the CPU's features as the runtime found them at start-up: no lock, no guard.
bool HasAvx() { return __builtin_cpu_supports("avx") != 0; }

}  // namespace

Decimator::Decimator(int factor) {
  factor_ = factor == 2 || factor == 4 || factor == 8 ? factor : 1;
  wide_ = HasAvx();
  // Eight times: 23 taps, then 35, then the last stage; four times: 35, then the last.
  int half = factor_ == 8 ? 0 : 1;
  for (int f = factor_; f > 2; f /= 2, ++half) {
    stage& s = stage_[stages_++];
    s.halfBand = true;
    s.count = kHalfBandTaps[half];
    s.taps = HalfBand(half).odd;
  }
  if (factor_ > 1) {
    stage& s = stage_[stages_++];
    s.count = kLastTaps;
    s.taps = LastStage();
  }
}

bool Decimator::SetWide(bool wide) {
  if (wide && !HasAvx()) return false;
  wide_ = wide;
  return true;
}

void Decimator::Reset() {
  for (stage& s : stage_) std::memset(s.history, 0, sizeof s.history);
}

double Decimator::Latency() const {
  // Each stage's output m takes its inputs up to 2m + 1: a stage that delays by d of
  // its input samples lags by (d - 1) / 2 of its output samples, and a stage nearer
  // the input counts for less by the factor still to come.
  double lag = 0.0, scale = 1.0;
  for (int i = stages_ - 1; i >= 0; --i) {
    const stage& s = stage_[i];
    const double delay = s.halfBand ? (s.count - 1) / 2.0 : kLastDelay;
    lag += (delay - 1.0) / 2.0 * scale;
    scale /= 2.0;
  }
  return lag;
}

uint32_t Decimator::MemoryFrames() const {
  // Each stage keeps count - 1 of its input samples; once its input is silent for that
  // long its output is silent, and so on down the cascade (rounded up: at most a frame
  // or so more than the exact figure per stage).
  uint32_t frames = 0;
  int rate = factor_;  // the stage's input samples per output frame
  for (int i = 0; i < stages_; ++i, rate /= 2) frames += uint32_t((stage_[i].count - 1 + rate - 1) / rate);
  return frames;
}

void Decimator::stage::Run(const float* in, float* out, int frames, bool wide) {
  // history: count - 1 older samples, then this pass's 2 * frames new ones; output m's
  // newest input is history[count + 2m].
  std::memcpy(history + count - 1, in, sizeof(float) * size_t(2 * frames));
  if (halfBand) {
    const int centre = (count - 1) / 2;
    const int pairs = (centre + 1) / 2;
    for (int m = 0; m < frames; ++m) {
      const float* x = history + count + 2 * m - centre;
      float sum = 0.5f * x[0];
      for (int i = 0; i < pairs; ++i) sum += taps[i] * (x[-(2 * i + 1)] + x[2 * i + 1]);
      out[m] = sum;
    }
  } else {
    // Eight partial sums side by side per output, which the compiler keeps in vector
    // registers, and four outputs at a time, so that four chains of additions overlap
    // and each tap is loaded once for the four. The order of each output's sum is
    // fixed, so the output depends neither on the instruction set nor on how many
    // outputs a pass makes.
    if (wide) {
      LastStageAvx(history, taps, count, out, frames);
      std::memmove(history, history + 2 * frames, sizeof(float) * size_t(count - 1));
      return;
    }
    typedef float v4 __attribute__((vector_size(16)));
    auto load = [](const float* p) {
      v4 v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    auto finish = [](v4 a, v4 b) {
      a += b;
      return (a[0] + a[1]) + (a[2] + a[3]);
    };
    int m = 0;
    for (; m + 4 <= frames; m += 4) {
      const float* x = history + 2 * m + 1;
      v4 a0 = {0, 0, 0, 0}, b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0;
      for (int k = 0; k < count; k += 8) {
        const v4 ta = load(taps + k), tb = load(taps + k + 4);
        a0 += load(x + k) * ta;
        b0 += load(x + k + 4) * tb;
        a1 += load(x + k + 2) * ta;
        b1 += load(x + k + 6) * tb;
        a2 += load(x + k + 4) * ta;
        b2 += load(x + k + 8) * tb;
        a3 += load(x + k + 6) * ta;
        b3 += load(x + k + 10) * tb;
      }
      out[m] = finish(a0, b0);
      out[m + 1] = finish(a1, b1);
      out[m + 2] = finish(a2, b2);
      out[m + 3] = finish(a3, b3);
    }
    for (; m < frames; ++m) {
      const float* x = history + 2 * m + 1;
      v4 a = {0, 0, 0, 0}, b = a;
      for (int k = 0; k < count; k += 8) {
        a += load(x + k) * load(taps + k);
        b += load(x + k + 4) * load(taps + k + 4);
      }
      out[m] = finish(a, b);
    }
  }
  std::memmove(history, history + 2 * frames, sizeof(float) * size_t(count - 1));
}

void Decimator::Process(const float* in, float* out, uint32_t frames) {
  if (factor_ == 1) {
    if (out != in) std::memmove(out, in, sizeof(float) * frames);
    return;
  }
  // A pass at a time: kPass output frames, factor_ * kPass inputs. Output frame m is
  // written only after inputs up to factor_ * m + factor_ - 1 have been read, so in
  // and out may be one array.
  for (uint32_t done = 0; done < frames;) {
    const int n = frames - done < uint32_t(kPass) ? int(frames - done) : kPass;
    const float* src = in + size_t(done) * size_t(factor_);
    int length = n * factor_;
    for (int i = 0; i < stages_; ++i) {
      length /= 2;
      float* dst = i == stages_ - 1 ? out + done : scratch_[i & 1];
      stage_[i].Run(src, dst, length, wide_);
      src = dst;
    }
    done += uint32_t(n);
  }
}
