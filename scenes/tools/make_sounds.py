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


# Combat, world and interface sounds. They draw from their own seed so the
# older clips above stay byte for byte what they were.


def tone(freq_of, n, shape=math.sin):
    """A tone whose frequency follows freq_of(t)."""
    out, phase = [], 0.0
    for i in range(n):
        phase += 2 * math.pi * freq_of(i / RATE) / RATE
        out.append(shape(phase))
    return out


def highpass(samples, a):
    low = lowpass(samples, a)
    return [s - l for s, l in zip(samples, low)]


def hero_shot(rng):
    # A bright blaster: a fast falling square-ish zap over a short crack.
    n = int(RATE * 0.32)
    crack = highpass(noise(rng, n), 0.3)
    zap = tone(lambda t: 2200 * math.exp(-t * 14) + 260, n,
               lambda ph: math.sin(ph) + 0.3 * math.sin(3 * ph))
    return [0.7 * z * env(i / RATE, 0.002, 0.07) + 0.45 * c * env(i / RATE, 0.0005, 0.012)
            for i, (z, c) in enumerate(zip(zap, crack))]


def turret_shot(rng):
    # Heavier and lower than the hero's: a thump with a buzzing tail.
    n = int(RATE * 0.4)
    body = lowpass(noise(rng, n), 0.2)
    buzz = tone(lambda t: 620 * math.exp(-t * 7) + 90, n,
                lambda ph: 1.0 if math.sin(ph) > 0 else -1.0)
    buzz = lowpass(buzz, 0.3)
    return [0.55 * b * env(i / RATE, 0.002, 0.09) + 0.6 * d * env(i / RATE, 0.001, 0.035)
            for i, (b, d) in enumerate(zip(buzz, body))]


def impact(rng):
    # A projectile landing: a dull pop with a spray of grit.
    n = int(RATE * 0.25)
    grit = lowpass(noise(rng, n), 0.45)
    pop = tone(lambda t: 260 - 180 * t / 0.25, n)
    return [0.7 * p * env(i / RATE, 0.001, 0.03) + 0.6 * g * env(i / RATE, 0.0008, 0.05)
            for i, (p, g) in enumerate(zip(pop, grit))]


def beam_charge(rng):
    # A rising whine that swells into the shot.
    n = int(RATE * 1.1)
    hiss = highpass(noise(rng, n), 0.15)
    whine = tone(lambda t: 180 + 900 * (t / 1.1) ** 2 + 12 * math.sin(2 * math.pi * 11 * t), n,
                 lambda ph: math.sin(ph) + 0.4 * math.sin(2 * ph))
    out = []
    for i in range(n):
        t = i / RATE
        swell = (t / 1.1) ** 1.5 * min(1.0, (1.1 - t) / 0.03)
        out.append((0.7 * whine[i] + 0.12 * hiss[i]) * swell)
    return out


def beam_fire(rng):
    # The release: a boom under a wide buzzing roar that dies away.
    n = int(RATE * 1.2)
    roar = lowpass(noise(rng, n), 0.35)
    hum = tone(lambda t: 110 + 20 * math.sin(2 * math.pi * 6 * t), n,
               lambda ph: math.sin(ph) + 0.5 * math.sin(2 * ph) + 0.33 * math.sin(3 * ph))
    boom = tone(lambda t: 90 - 50 * min(1.0, t / 0.3), n)
    out = []
    for i in range(n):
        t = i / RATE
        tail = min(1.0, t / 0.01) * min(1.0, (1.2 - t) / 0.4)
        out.append(0.5 * hum[i] * tail + 0.35 * roar[i] * env(t, 0.005, 0.35) +
                   0.8 * boom[i] * env(t, 0.003, 0.12))
    return out


def swing(rng, variant):
    # A blade through the air: band-passed noise that sweeps up and back.
    length = 0.26 + 0.04 * variant
    n = int(RATE * length)
    raw = noise(rng, n)
    out, y, lo = [], 0.0, 0.0
    for i in range(n):
        t = i / RATE
        sweep = math.sin(math.pi * t / length)
        a = 0.05 + 0.3 * sweep * (0.8 + 0.1 * variant)
        y += a * (raw[i] - y)
        lo += 0.02 * (y - lo)
        out.append((y - lo) * sweep ** 2)
    return out


def blade_hit(rng):
    # Steel into a body: a wet thud with a short metallic scrape.
    n = int(RATE * 0.3)
    thud = tone(lambda t: 150 - 70 * t / 0.3, n)
    scrape = highpass(noise(rng, n), 0.2)
    ring = tone(lambda t: 2300, n)
    return [0.8 * th * env(i / RATE, 0.001, 0.06) + 0.35 * s * env(i / RATE, 0.001, 0.03) +
            0.15 * r * env(i / RATE, 0.001, 0.05)
            for i, (th, s, r) in enumerate(zip(thud, scrape, ring))]


def clang(rng, partials, decay, length, knock):
    # Metal struck: inharmonic partials over a short knock of noise.
    n = int(RATE * length)
    hitn = lowpass(noise(rng, n), 0.5)
    out = []
    for i in range(n):
        t = i / RATE
        s = sum(a * math.sin(2 * math.pi * f * t) * math.exp(-t / (decay * d))
                for f, a, d in partials)
        out.append(s * min(1.0, t / 0.001) + knock * hitn[i] * env(t, 0.0005, 0.015))
    return out


def shield_block(rng):
    # A broad, dull clang: the shield takes the blow.
    return clang(rng, [(330, 1.0, 1.0), (707, 0.6, 0.7), (1123, 0.35, 0.5), (1650, 0.2, 0.35)],
                 0.18, 0.6, 0.9)


def weapon_block(rng):
    # Blade on blade: a bright ringing clash.
    return clang(rng, [(1250, 1.0, 1.0), (2710, 0.6, 0.7), (3840, 0.4, 0.5), (5200, 0.2, 0.3)],
                 0.22, 0.7, 0.5)


def voice_grunt(rng, f0, f1, length, rough):
    # A short vocal-like grunt: a buzzing source through two formant resonators.
    n = int(RATE * length)
    src = tone(lambda t: f0 + (f1 - f0) * t / length, n,
               lambda ph: (ph / math.pi % 2.0) - 1.0)
    breath = noise(rng, n)
    mixed = [s + rough * b for s, b in zip(src, breath)]
    out = [0.0] * n
    for fc, bw, gain in ((700, 130, 1.0), (1200, 160, 0.6)):
        r = math.exp(-math.pi * bw / RATE)
        c = 2 * r * math.cos(2 * math.pi * fc / RATE)
        y1 = y2 = 0.0
        for i in range(n):
            y = mixed[i] + c * y1 - r * r * y2
            y2, y1 = y1, y
            out[i] += gain * y
    peak = max(1e-9, max(abs(o) for o in out))
    return [o / peak * env(i / RATE, 0.01, length / 3) for i, o in enumerate(out)]


def hero_hurt(rng):
    punch = tone(lambda t: 110 - 40 * t, int(RATE * 0.35))
    grunt = voice_grunt(rng, 190, 140, 0.35, 0.3)
    return [0.7 * g + 0.6 * p * env(i / RATE, 0.001, 0.05) for i, (g, p) in enumerate(zip(grunt, punch))]


def enemy_death(rng):
    # A falling groan, then the body hitting the floor.
    groan = voice_grunt(rng, 150, 70, 0.7, 0.5)
    n = int(RATE * 1.0)
    out = [0.0] * n
    for i, g in enumerate(groan):
        out[i] += 0.8 * g
    thud = lowpass(noise(rng, int(RATE * 0.3)), 0.12)
    boom = tone(lambda t: 70 - 30 * t, len(thud))
    at = int(RATE * 0.6)
    for i, (d, b) in enumerate(zip(thud, boom)):
        if at + i < n:
            out[at + i] += (0.8 * d + 0.9 * b) * env(i / RATE, 0.002, 0.07)
    return out


def hero_death(rng):
    # A long falling cry with a low swell under it.
    cry = voice_grunt(rng, 260, 90, 1.1, 0.25)
    drone = tone(lambda t: 55 + 10 * math.sin(2 * math.pi * 0.8 * t), len(cry))
    return [0.9 * c + 0.4 * d * math.sin(math.pi * i / len(cry)) for i, (c, d) in enumerate(zip(cry, drone))]


def door(rng, opening):
    # A heavy door: a grinding slide and a thump where it stops.
    length = 0.9
    n = int(RATE * length)
    grind = lowpass(noise(rng, n), 0.08)
    creak = tone(lambda t: (140 + 60 * t) if opening else (200 - 60 * t), n,
                 lambda ph: math.sin(ph) + 0.5 * math.sin(2.02 * ph))
    out = []
    stop = 0.7
    for i in range(n):
        t = i / RATE
        slide = min(1.0, t / 0.08) * (1.0 if t < stop else math.exp(-(t - stop) / 0.03))
        s = (0.9 * grind[i] + 0.25 * creak[i]) * slide
        if t >= stop:
            s += 0.9 * math.sin(2 * math.pi * 65 * (t - stop)) * env(t - stop, 0.002, 0.06)
        out.append(s)
    return out


def chime(notes, length, decay, step):
    # Bell-like notes one after another (frequencies in Hz).
    n = int(RATE * length)
    out = [0.0] * n
    for k, f in enumerate(notes):
        at = int(RATE * step * k)
        for i in range(at, n):
            t = (i - at) / RATE
            e = env(t, 0.003, decay)
            out[i] += e * (math.sin(2 * math.pi * f * t) + 0.3 * math.sin(2 * math.pi * 2 * f * t) +
                           0.1 * math.sin(2 * math.pi * 3.01 * f * t))
    return out


def pickup():
    return chime([784, 988, 1319], 0.5, 0.12, 0.06)


def ui_back():
    n = int(RATE * 0.09)
    return [math.sin(2 * math.pi * (1200 - 5000 * i / RATE) * i / RATE) * env(i / RATE, 0.001, 0.02)
            for i in range(n)]


def ad_open():
    return chime([523, 659, 784, 1047], 0.7, 0.18, 0.07)


def ad_close():
    return chime([1047, 784, 523], 0.55, 0.14, 0.07)


def level_complete():
    return chime([523, 659, 784, 1047, 1319, 1568], 1.6, 0.35, 0.11)


def game_over():
    return chime([392, 370, 349, 262], 1.8, 0.45, 0.28)


COMBAT_CLIPS = [
    ("hero_shot.wav", hero_shot), ("turret_shot.wav", turret_shot), ("impact.wav", impact),
    ("beam_charge.wav", beam_charge), ("beam_fire.wav", beam_fire),
    ("swing_1.wav", lambda r: swing(r, 1)), ("swing_2.wav", lambda r: swing(r, 2)),
    ("swing_3.wav", lambda r: swing(r, 3)), ("blade_hit.wav", blade_hit),
    ("shield_block.wav", shield_block), ("weapon_block.wav", weapon_block),
    ("hero_hurt.wav", hero_hurt), ("enemy_death.wav", enemy_death), ("hero_death.wav", hero_death),
    ("door_open.wav", lambda r: door(r, True)), ("door_close.wav", lambda r: door(r, False)),
    ("pickup.wav", lambda r: pickup()), ("ui_back.wav", lambda r: ui_back()),
    ("ad_open.wav", lambda r: ad_open()), ("ad_close.wav", lambda r: ad_close()),
    ("level_complete.wav", lambda r: level_complete()), ("game_over.wav", lambda r: game_over()),
]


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
    combat = random.Random(20261224)
    for name, make in COMBAT_CLIPS:
        write(name, make(combat))


if __name__ == "__main__":
    main()
