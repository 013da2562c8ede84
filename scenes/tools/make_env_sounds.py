#!/usr/bin/env python3
"""Synthesises the environment's sound clips into scenes/audio/: footsteps on
stone, grass and wood (three takes each, so a surface never plays the same
take twice in a row) and the thud of a ragdoll hitting the ground. Everything
is made from noise and decaying tones here; no recordings are used.
The generated files are committed; run again only to change them:
    python3 scenes/tools/make_env_sounds.py"""
import math
import os
import random
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIO = os.path.join(os.path.dirname(HERE), "audio")
RATE = 22050


def write(name, samples):
    os.makedirs(AUDIO, exist_ok=True)
    path = os.path.join(AUDIO, name)
    peak = max(1e-6, max(abs(s) for s in samples))
    gain = 0.8 / peak
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s * gain)) * 32767)) for s in samples))


def lowpass(samples, amount):
    """One-pole low-pass: amount near 1 keeps only the low end."""
    out, y = [], 0.0
    for s in samples:
        y = amount * y + (1 - amount) * s
        out.append(y)
    return out


def envelope(n, attack, decay):
    a = max(1, int(attack * RATE))
    return [(i / a) if i < a else math.exp(-(i - a) / (decay * RATE)) for i in range(n)]


def step(rng, surface, take):
    seconds = {"stone": 0.16, "grass": 0.24, "wood": 0.2}[surface]
    n = int(seconds * RATE)
    noise = [rng.uniform(-1, 1) for _ in range(n)]
    if surface == "stone":
        # A hard, bright click with a short knock under it.
        body = lowpass(noise, 0.35 + 0.05 * take)
        knock = [0.6 * math.sin(2 * math.pi * (180 + 25 * take) * i / RATE) for i in range(n)]
        env = envelope(n, 0.002, 0.025)
        mix = [(b + k) * e for b, k, e in zip(body, knock, env)]
    elif surface == "grass":
        # A soft, long rustle: dark noise with a slow swell.
        body = lowpass(noise, 0.82 + 0.03 * take)
        crackle = [rng.uniform(-1, 1) if rng.random() < 0.04 else 0.0 for _ in range(n)]
        env = envelope(n, 0.03, 0.07)
        mix = [(b + 0.3 * c) * e for b, c, e in zip(body, crackle, env)]
    else:
        # A hollow thump: a low resonance with a little noise on the attack.
        f = 120 + 18 * take
        tone = [math.sin(2 * math.pi * f * i / RATE) + 0.4 * math.sin(2 * math.pi * 2.7 * f * i / RATE)
                for i in range(n)]
        env = envelope(n, 0.003, 0.045)
        grit = lowpass(noise, 0.5)
        mix = [(t + 0.5 * g * math.exp(-i / (0.01 * RATE))) * e for i, (t, g, e) in enumerate(zip(tone, grit, env))]
    return mix


def thud(rng):
    n = int(0.35 * RATE)
    body = lowpass([rng.uniform(-1, 1) for _ in range(n)], 0.9)
    boom = [math.sin(2 * math.pi * (70 - 30 * i / n) * i / RATE) for i in range(n)]
    env = envelope(n, 0.004, 0.08)
    return [(0.7 * b + o) * e for b, o, e in zip(body, boom, env)]


def main():
    rng = random.Random(20240)
    for surface in ("stone", "grass", "wood"):
        for take in (1, 2, 3):
            write("env_step_%s_%d.wav" % (surface, take), step(rng, surface, take))
    write("env_ragdoll_thud.wav", thud(rng))


if __name__ == "__main__":
    main()
