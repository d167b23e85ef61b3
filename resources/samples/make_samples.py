#!/usr/bin/env python3
"""Synthesises the shipped sample sounds (16-bit mono WAV) with the standard library.

Each sound is a few seconds at most, laid out so the sample terrain is worth playing at
once: a steady pitch for the spiral to lock onto (type it into SFreq) and a timbre that
changes from the start of the sound to its end, which a growing orbit radius sweeps.
Run from anywhere; the files are written beside this script. Output is deterministic.
"""

import math
import os
import random
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, frames):
    peak = max(1e-9, max(abs(v) for v in frames))
    scale = 32767 * 0.95 / peak
    data = b"".join(struct.pack("<h", int(round(v * scale))) for v in frames)
    with wave.open(os.path.join(HERE, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def pluck(freq=220.0, seconds=2.0, seed=1):
    """A plucked string: a burst of noise fed back through a two-point average."""
    rng = random.Random(seed)
    delay = RATE / freq - 0.5  # the average delays by half a frame
    whole = int(delay)
    frac = delay - whole
    out = []
    for k in range(int(RATE * seconds)):
        if k <= whole + 1:
            out.append(rng.uniform(-1, 1))
            continue
        # Linear interpolation keeps the pitch true for a fractional delay.
        a = out[k - whole] * (1 - frac) + out[k - whole - 1] * frac
        b = out[k - whole - 1] * (1 - frac) + out[k - whole - 2] * frac
        out.append(0.996 * 0.5 * (a + b))
    return out


def vowel(freq=110.0, seconds=2.5):
    """A sung vowel gliding from "a" through "e" to "i": harmonics under moving formants."""
    vowels = [  # (formant frequency, bandwidth) pairs
        [(800, 80), (1150, 90), (2900, 120)],
        [(400, 60), (1700, 80), (2600, 120)],
        [(270, 60), (2300, 90), (3000, 120)],
    ]
    total = int(RATE * seconds)
    harmonics = int(5000 / freq)
    out = []
    for k in range(total):
        t = k / RATE
        pos = (k / total) * (len(vowels) - 1)
        i = min(int(pos), len(vowels) - 2)
        mix = pos - i
        forms = [(fa + (fb - fa) * mix, ba + (bb - ba) * mix)
                 for (fa, ba), (fb, bb) in zip(vowels[i], vowels[i + 1])]
        v = 0.0
        for h in range(1, harmonics + 1):
            f = h * freq
            amp = sum(1.0 / (1.0 + ((f - ff) / bw) ** 2) for ff, bw in forms) / h ** 0.5
            v += amp * math.sin(2 * math.pi * f * t)
        env = min(1.0, t / 0.05) * min(1.0, (seconds - t) / 0.2)
        out.append(v * env)
    return out


def bell(freq=440.0, seconds=3.0):
    """A bell: inharmonic partials, the high ones dying first."""
    partials = [(0.5, 1.0, 1.2), (1.0, 0.8, 2.0), (1.19, 0.6, 2.6), (1.56, 0.5, 3.2),
                (2.0, 0.45, 4.0), (2.51, 0.3, 5.5), (3.01, 0.25, 7.0), (4.1, 0.15, 9.0)]
    out = []
    for k in range(int(RATE * seconds)):
        t = k / RATE
        v = sum(a * math.exp(-d * t) * math.sin(2 * math.pi * freq * r * t) for r, a, d in partials)
        out.append(v * min(1.0, t / 0.002))
    return out


def drum(freq=80.0, seconds=0.8, seed=7):
    """A drum: a falling sine body under a short burst of filtered noise."""
    rng = random.Random(seed)
    out = []
    phase = 0.0
    low = 0.0
    for k in range(int(RATE * seconds)):
        t = k / RATE
        f = freq * (1.0 + 1.5 * math.exp(-t * 30))
        phase += 2 * math.pi * f / RATE
        body = math.sin(phase) * math.exp(-t * 6)
        low += 0.35 * (rng.uniform(-1, 1) - low)
        noise = low * math.exp(-t * 25) * 0.8
        out.append(body + noise)
    return out


if __name__ == "__main__":
    write("pluck.wav", pluck())
    write("vowel.wav", vowel())
    write("bell.wav", bell())
    write("drum.wav", drum())
