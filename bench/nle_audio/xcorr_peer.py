#!/usr/bin/python3
# The peer: one full-signal FFT cross-correlation of the same 8 kHz samples
# in numpy; prints the lag in microseconds and the seconds it took.
import sys, time
import numpy as np

ref = np.fromfile(sys.argv[1], dtype='<i2').astype(np.float64)
other = np.fromfile(sys.argv[2], dtype='<i2').astype(np.float64)
start = time.perf_counter()
n = 1
while n < len(ref) + len(other) - 1:
    n *= 2
a = np.fft.rfft(ref - ref.mean(), n)
b = np.fft.rfft(other - other.mean(), n)
c = np.fft.irfft(np.conj(a) * b, n)
k = int(np.argmax(c))
lag = k if k < n // 2 else k - n
# Sub-sample peak by the parabola through the neighbours.
y0, y1, y2 = c[(k - 1) % n], c[k], c[(k + 1) % n]
p = y0 - 2 * y1 + y2
delta = 0.0 if abs(p) < 1e-18 else max(-0.5, min(0.5, (y0 - y2) * 0.5 / p))
elapsed = time.perf_counter() - start
print(f"{(lag + delta) * 125.0:.1f} {elapsed:.4f}")
