#!/usr/bin/env python3
"""Synthesises the game's two music loops into scenes/audio/:

    music_menu.wav   a calm piece in A minor for the front-end screens
    music_level.wav  a driving piece in D minor for the levels

Each is eight bars of melody, chords, bass and drums. Notes are written into a
buffer exactly one loop long and anything that rings past its end wraps to the
start, so the file loops without a seam. Fixed seed: running it again gives
the same files.

    python3 scenes/tools/make_music.py
"""
import math
import os
import random
import struct
import wave

RATE = 22050
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audio")


def hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


class Loop:
    def __init__(self, bpm, beats):
        self.beat = 60.0 / bpm
        self.n = int(round(RATE * self.beat * beats))
        self.buf = [0.0] * self.n

    def add(self, at_beat, samples, gain):
        start = int(round(at_beat * self.beat * RATE))
        n = self.n
        for i, s in enumerate(samples):
            self.buf[(start + i) % n] += gain * s


def adsr(i, n, attack, release):
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    if i < a:
        return i / a
    if i > n - r:
        return max(0.0, (n - i) / r)
    return 1.0


def pluck(freq, seconds, bright):
    """A soft plucked tone: a few harmonics that fade, the upper ones faster."""
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        s = (math.sin(2 * math.pi * freq * t) * math.exp(-t * 2.5) +
             bright * 0.5 * math.sin(4 * math.pi * freq * t) * math.exp(-t * 6) +
             bright * 0.25 * math.sin(6 * math.pi * freq * t) * math.exp(-t * 10))
        out.append(s * min(1.0, t / 0.004) * adsr(i, n, 0.0, 0.05))
    return out


def bell(freq, seconds):
    n = int(seconds * RATE)
    return [(math.sin(2 * math.pi * freq * i / RATE) + 0.35 * math.sin(2 * math.pi * 2.76 * freq * i / RATE) *
             math.exp(-i / RATE * 4)) * math.exp(-i / RATE * 1.8) * min(1.0, i / 60.0) * adsr(i, n, 0.0, 0.08)
            for i in range(n)]


def lead(freq, seconds, vibrato):
    """A mellow sawtooth lead, low-passed, with a little delayed vibrato."""
    n = int(seconds * RATE)
    out, phase, y = [], 0.0, 0.0
    for i in range(n):
        t = i / RATE
        f = freq * (1 + vibrato * min(1.0, t / 0.3) * math.sin(2 * math.pi * 5.5 * t))
        phase = (phase + f / RATE) % 1.0
        saw = 2 * phase - 1
        y += 0.18 * (saw - y)
        out.append(y * adsr(i, n, 0.01, 0.06))
    return out


def pad(freqs, seconds):
    """Slow chord: detuned triangle voices that swell and fall."""
    n = int(seconds * RATE)
    out = [0.0] * n
    for f in freqs:
        for detune in (0.997, 1.003):
            ph = 0.0
            for i in range(n):
                ph = (ph + f * detune / RATE) % 1.0
                out[i] += (4 * abs(ph - 0.5) - 1) * 0.5
    return [o * adsr(i, n, 0.4, 0.6) for i, o in enumerate(out)]


def bass(freq, seconds, drive):
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        s = math.sin(2 * math.pi * freq * t) + drive * 0.4 * math.sin(4 * math.pi * freq * t)
        out.append(s * adsr(i, n, 0.005, 0.04) * (0.7 + 0.3 * math.exp(-t * 8)))
    return out


def kick():
    n = int(0.35 * RATE)
    out, ph = [], 0.0
    for i in range(n):
        t = i / RATE
        ph += 2 * math.pi * (45 + 110 * math.exp(-t * 30)) / RATE
        out.append(math.sin(ph) * math.exp(-t * 9))
    return out


def snare(rng):
    n = int(0.22 * RATE)
    out, y = [], 0.0
    for i in range(n):
        t = i / RATE
        y += 0.6 * (rng.uniform(-1, 1) - y)
        out.append(0.8 * y * math.exp(-t * 18) + 0.5 * math.sin(2 * math.pi * 190 * t) * math.exp(-t * 30))
    return out


def hat(rng, length):
    n = int(length * RATE)
    out, lo = [], 0.0
    for i in range(n):
        x = rng.uniform(-1, 1)
        lo += 0.5 * (x - lo)
        out.append((x - lo) * math.exp(-i / RATE * (60 if length < 0.1 else 14)))
    return out


def shaker(rng):
    n = int(0.09 * RATE)
    return [rng.uniform(-1, 1) * math.sin(math.pi * i / n) ** 2 for i in range(n)]


def write(name, loop):
    peak = max(1e-9, max(abs(s) for s in loop.buf))
    gain = 0.8 / peak
    path = os.path.join(OUT, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s * gain)) * 32767)) for s in loop.buf))
    print("wrote", os.path.relpath(path), "%.2f s" % (loop.n / RATE))


def menu_music(rng):
    song = Loop(bpm=96, beats=32)
    chords = [(45, (57, 60, 64)), (41, (57, 60, 65)), (48, (55, 60, 64)), (43, (55, 59, 62))] * 2
    for bar, (root, chord) in enumerate(chords):
        b = bar * 4
        song.add(b, pad([hz(m) for m in chord], song.beat * 4.2), 0.05)
        for beat, length in ((0, 1.5), (1.5, 0.5), (2, 2)):
            song.add(b + beat, bass(hz(root), song.beat * length * 0.95, 0.3), 0.32)
        for k in range(8):  # an arpeggio that walks up the chord
            m = chord[k % 3] + (12 if k >= 4 else 0)
            song.add(b + k * 0.5, pluck(hz(m + 12), song.beat * 0.9, 0.6), 0.07)
    melody = [(0, 1.5, 76), (1.5, 0.5, 74), (2, 1, 72), (3, 1, 69),
              (4, 1.5, 69), (5.5, 0.5, 72), (6, 2, 77),
              (8, 1, 76), (9, 1, 74), (10, 1, 72), (11, 1, 67),
              (12, 3, 71), (15, 1, 74),
              (16, 1.5, 76), (17.5, 0.5, 77), (18, 1, 76), (19, 1, 72),
              (20, 1, 69), (21, 1, 72), (22, 2, 77),
              (24, 1, 79), (25, 1, 76), (26, 1, 74), (27, 1, 72),
              (28, 2, 71), (30, 1, 74), (31, 1, 71)]
    for at, length, m in melody:
        song.add(at, bell(hz(m), song.beat * length + 0.5), 0.22)
    k, s = kick(), snare(rng)
    for bar in range(8):
        b = bar * 4
        song.add(b, k, 0.45)
        song.add(b + 2.5, k, 0.25)
        song.add(b + 1, s, 0.12)
        song.add(b + 3, s, 0.12)
        for e in range(8):
            song.add(b + e * 0.5, shaker(rng), 0.05 if e % 2 else 0.08)
    return song


def level_music(rng):
    song = Loop(bpm=124, beats=32)
    chords = [(38, (62, 65, 69)), (34, (62, 65, 70)), (41, (60, 65, 69)), (36, (60, 64, 67)),
              (38, (62, 65, 69)), (34, (62, 65, 70)), (36, (60, 64, 67)), (33, (61, 64, 69))]
    for bar, (root, chord) in enumerate(chords):
        b = bar * 4
        song.add(b, pad([hz(m - 12) for m in chord], song.beat * 4.1), 0.035)
        for e in range(8):  # driving eighths, the octave on the off-beats
            m = root + (12 if e % 2 else 0)
            song.add(b + e * 0.5, bass(hz(m), song.beat * 0.45, 0.8), 0.3)
        for beat in (0, 1.5, 3):  # chord stabs
            for m in chord:
                song.add(b + beat, pluck(hz(m), song.beat * 0.5, 0.9), 0.05)
    melody = [(0, 0.5, 74), (0.5, 0.5, 77), (1, 1, 81), (2, 0.5, 79), (2.5, 0.5, 77), (3, 1, 74),
              (4, 1.5, 77), (5.5, 0.5, 74), (6, 1, 70), (7, 1, 72),
              (8, 0.5, 72), (8.5, 0.5, 74), (9, 1, 77), (10, 1, 81), (11, 1, 79),
              (12, 2, 76), (14, 1, 72), (15, 1, 76),
              (16, 0.5, 74), (16.5, 0.5, 77), (17, 1, 81), (18, 0.5, 84), (18.5, 0.5, 81), (19, 1, 79),
              (20, 1.5, 77), (21.5, 0.5, 79), (22, 2, 82),
              (24, 1, 81), (25, 1, 79), (26, 1, 76), (27, 1, 72),
              (28, 2, 73), (30, 1, 76), (31, 1, 73)]
    for at, length, m in melody:
        song.add(at, lead(hz(m), song.beat * length * 0.95, 0.006), 0.16)
    k, s = kick(), snare(rng)
    closed, open_ = hat(rng, 0.05), hat(rng, 0.2)
    for bar in range(8):
        b = bar * 4
        for beat in range(4):
            song.add(b + beat, k, 0.5)
            song.add(b + beat + 0.5, open_ if beat == 3 else closed, 0.07)
            song.add(b + beat, closed, 0.05)
        song.add(b + 1, s, 0.28)
        song.add(b + 3, s, 0.28)
        if bar % 4 == 3:  # a short fill into the next phrase
            song.add(b + 3.5, s, 0.18)
            song.add(b + 3.75, s, 0.22)
    return song


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(20261225)
    write("music_menu.wav", menu_music(rng))
    write("music_level.wav", level_music(rng))


if __name__ == "__main__":
    main()
