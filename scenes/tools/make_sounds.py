#!/usr/bin/env python3
"""Makes the game's sound effects by synthesis and writes them to scenes/audio/.

Every sound comes from this script (noise, sine sweeps and envelopes with a
fixed seed), so running it again gives the same files byte for byte.

    python3 scenes/tools/make_sounds.py
"""
import math
import os
import random
import struct
import wave

RATE = 44100
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audio")


def write(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    gain = 0.89 / peak
    path = os.path.join(OUT, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s * gain)) * 32767))
                               for s in samples))
    print("wrote", os.path.relpath(path))


def env(t, attack, decay):
    """A quick rise, then an exponential fall."""
    if t < attack:
        return t / attack
    return math.exp(-(t - attack) / decay)


def lowpass(samples, a):
    out, y = [], 0.0
    for s in samples:
        y += a * (s - y)
        out.append(y)
    return out


def noise(rng, n):
    return [rng.uniform(-1, 1) for _ in range(n)]


def click():
    n = int(RATE * 0.06)
    out = []
    for i in range(n):
        t = i / RATE
        out.append(math.sin(2 * math.pi * 1800 * t) * env(t, 0.001, 0.012) +
                   0.4 * math.sin(2 * math.pi * 3600 * t) * env(t, 0.0005, 0.006))
    return out


def hit(rng):
    n = int(RATE * 0.35)
    body = lowpass(noise(rng, n), 0.25)
    out = []
    for i in range(n):
        t = i / RATE
        thump = math.sin(2 * math.pi * (120 - 60 * t / 0.35) * t) * env(t, 0.002, 0.08)
        out.append(0.8 * thump + 0.6 * body[i] * env(t, 0.001, 0.04))
    return out


def shot(rng):
    n = int(RATE * 0.45)
    crack = noise(rng, n)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        freq = 1400 * math.exp(-t * 9) + 180
        phase += 2 * math.pi * freq / RATE
        zap = math.sin(phase) * env(t, 0.003, 0.12)
        out.append(0.7 * zap + 0.35 * crack[i] * env(t, 0.001, 0.02))
    return out


def beam(rng):
    n = int(RATE * 0.8)
    out, phase = [], 0.0
    hiss = lowpass(noise(rng, n), 0.5)
    for i in range(n):
        t = i / RATE
        freq = 220 + 40 * math.sin(2 * math.pi * 7 * t)
        phase += 2 * math.pi * freq / RATE
        tone = math.sin(phase) + 0.5 * math.sin(2 * phase) + 0.25 * math.sin(3 * phase)
        fade = min(1.0, t / 0.05) * min(1.0, (0.8 - t) / 0.15)
        out.append((0.6 * tone + 0.2 * hiss[i]) * fade)
    return out


def step(rng, surface, variant):
    """A footstep: a short filtered burst whose colour depends on the surface."""
    length, cutoff, ring, decay = {
        "stone": (0.16, 0.35, 0.0, 0.025),
        "grass": (0.22, 0.12, 0.0, 0.05),
        "metal": (0.3, 0.5, 900.0, 0.06),
    }[surface]
    n = int(RATE * length)
    burst = lowpass(noise(rng, n), cutoff * (0.9 + 0.2 * variant / 3))
    out = []
    for i in range(n):
        t = i / RATE
        s = burst[i] * env(t, 0.002, decay)
        if ring:
            s += 0.35 * math.sin(2 * math.pi * (ring + 60 * variant) * t) * env(t, 0.001, 0.09)
        out.append(s)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(20261223)
    write("click.wav", click())
    write("hit.wav", hit(rng))
    write("shot.wav", shot(rng))
    write("beam.wav", beam(rng))
    for surface in ("stone", "grass", "metal"):
        for v in range(1, 4):
            write("step_%s_%d.wav" % (surface, v), step(rng, surface, v))


if __name__ == "__main__":
    main()
