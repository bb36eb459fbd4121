#!/usr/bin/env python3
"""Synthesises the application's eight editing sounds and encodes them as MP3.

Every sound is made here from sine waves and shaped noise, so the files carry
nothing from elsewhere. Encoding goes through the LAME library that Debian
ships as libmp3lame0 (a dependency of the multimedia packages), called through
ctypes. Usage: make_sounds.py <assets folder>   (writes <folder>/audio/*.mp3)
"""
import ctypes
import math
import os
import random
import sys

RATE = 44100


def tone(freqs, ms, volume=0.5, attack=4, decay=None, sweep=None):
    """A sum of sines with a short attack and an exponential decay."""
    n = int(RATE * ms / 1000)
    out = []
    phase = [0.0] * len(freqs)
    for i in range(n):
        t = i / RATE
        env = min(1.0, t * 1000 / attack)
        if decay:
            env *= math.exp(-t * 1000 / decay)
        s = 0.0
        for k, f in enumerate(freqs):
            freq = f * (1 + sweep * t * 1000 / ms) if sweep else f
            phase[k] += 2 * math.pi * freq / RATE
            s += math.sin(phase[k])
        out.append(volume * env * s / len(freqs))
    tail = min(len(out), int(RATE * 0.005))
    for i in range(tail):  # no click at the end
        out[-1 - i] *= i / tail
    return out


def noise(ms, volume=0.3, decay=60, seed=1, smooth=0.6):
    rng = random.Random(seed)
    n = int(RATE * ms / 1000)
    out, prev = [], 0.0
    for i in range(n):
        prev = smooth * prev + (1 - smooth) * rng.uniform(-1, 1)
        out.append(volume * prev * math.exp(-(i / RATE) * 1000 / decay))
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


SOUNDS = {
    "NeuronOnTouch": lambda: tone([880, 1320], 90, 0.45, decay=30),
    "NeuronSpikes": lambda: mix(*[
        [0.0] * int(RATE * k * 0.07) + tone([1500 + 200 * (k % 2)], 25, 0.35, attack=1, decay=8)
        for k in range(10)]),
    "AxonStretch": lambda: tone([220, 223], 600, 0.3, attack=40),
    "ObjectPlaced": lambda: mix(tone([330, 495], 160, 0.5, decay=45), noise(40, 0.15, 10, seed=2)),
    "ButtonOnPress": lambda: tone([660], 45, 0.45, attack=1, decay=12),
    "ButtonPop": lambda: tone([520], 70, 0.45, attack=1, decay=20, sweep=0.8),
    "Erase": lambda: noise(260, 0.45, 90, seed=3, smooth=0.3),
    "PageFlip": lambda: mix(noise(220, 0.4, 70, seed=4, smooth=0.85), noise(120, 0.2, 30, seed=5, smooth=0.2)),
}


def encode(samples, path):
    lame = ctypes.CDLL("libmp3lame.so.0")
    lame.lame_init.restype = ctypes.c_void_p
    gf = ctypes.c_void_p(lame.lame_init())
    lame.lame_set_num_channels(gf, 1)
    lame.lame_set_in_samplerate(gf, RATE)
    lame.lame_set_mode(gf, 3)  # mono
    lame.lame_set_brate(gf, 64)
    lame.lame_set_quality(gf, 2)
    if lame.lame_init_params(gf) < 0:
        raise RuntimeError("lame_init_params failed")
    pcm = (ctypes.c_short * len(samples))(*[max(-32767, min(32767, int(s * 32767))) for s in samples])
    size = int(1.25 * len(samples) + 7200)
    buf = (ctypes.c_ubyte * size)()
    n = lame.lame_encode_buffer(gf, pcm, pcm, len(samples), buf, size)
    if n < 0:
        raise RuntimeError("lame_encode_buffer failed: %d" % n)
    data = bytes(buf[:n])
    n = lame.lame_encode_flush(gf, buf, size)
    data += bytes(buf[:n])
    lame.lame_close(gf)
    with open(path, "wb") as f:
        f.write(data)


def main():
    folder = os.path.join(sys.argv[1] if len(sys.argv) > 1 else "assets", "audio")
    os.makedirs(folder, exist_ok=True)
    for name, make in SOUNDS.items():
        encode(make(), os.path.join(folder, name + ".mp3"))
        print("wrote", os.path.join(folder, name + ".mp3"))


if __name__ == "__main__":
    main()
