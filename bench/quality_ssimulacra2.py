"""SSIMULACRA 2.1 for 8-bit sRGB images, in numpy and scipy.

Debian ships no SSIMULACRA2 tool, so the quality benchmark carries this port. It follows
the published reference algorithm step for step: tools/ssimulacra2.cc of libjxl (Jon Sneyers,
Cloudinary; BSD-3-Clause, Copyright (c) the JPEG XL Project Authors) in its 2.1 form as
carried by the Rust port rust-av/ssimulacra2 (BSD-2-Clause), from which the 108 weights,
the XYB constants, the final polynomial and the recursive Gaussian's coefficients are taken:

- sRGB to linear RGB; six scales, each a 2x2 box average of the last (in linear RGB);
- at every scale: linear RGB to XYB (opsin absorbance, cube root), made positive;
- mu, sigma^2 and sigma12 by the recursive Gaussian of sigma 1.5 (Charalampidis 2016,
  zero outside the image), an SSIM map without the luminance denominator, and an edge map
  that tells ringing/blocking from lost detail;
- the 1- and 4-norms of the three maps, weighted, then mapped to the 100 (identical) scale.

Arithmetic is float32 where the reference is, the sums float64. Checked: identical pictures
give 100, scores fall with the JPEG quality, the blur matches a true Gaussian of sigma 1.5 to
about 1 %, and libjpeg's 4:2:0 qualities 14 / 20 / 35 / 70 give 13 / 32 / 54 / 74 (median of
the benchmark's photographs) against the 10 / 30 / 50 / 70 the reference documents as typical.
No reference images with published scores could be run here, so agreement to the last digit
is not shown.
"""
import numpy as np
from scipy.signal import lfilter

NUM_SCALES = 6
SIGMA = 1.5
C2 = np.float32(0.0009)

# Opsin absorbance of linear RGB, and its bias.
_M = np.array([[0.30, 0.622, 0.078],
               [0.23, 0.692, 0.078],
               [0.24342268924547819, 0.20476744424496821, 0.55180986650955360]], dtype=np.float32)
_BIAS = np.float32(0.0037930732552754493)
_BIAS_CBRT = np.cbrt(_BIAS)

WEIGHTS = np.array([
    0.0, 0.0007376606707406586, 0.0, 0.0, 0.0007793481682867309, 0.0, 0.0,
    0.0004371155730107379, 0.0, 1.1041726426657346, 0.00066284834129271, 0.00015231632783718752,
    0.0, 0.0016406437456599754, 0.0, 1.8422455520539298, 11.441172603757666, 0.0,
    0.0007989109436015163, 0.000176816438078653, 0.0, 1.8787594979546387, 10.94906990605142,
    0.0, 0.0007289346991508072, 0.9677937080626833, 0.0, 0.00014003424285435884,
    0.9981766977854967, 0.00031949755934435053, 0.0004550992113792063, 0.0, 0.0,
    0.0013648766163243398, 0.0, 0.0, 0.0, 0.0, 0.0, 7.466890328078848, 0.0,
    17.445833984131262, 0.0006235601634041466, 0.0, 0.0, 6.683678146179332,
    0.00037724407979611296, 1.027889937768264, 225.20515300849274, 0.0, 0.0,
    19.213238186143016, 0.0011401524586618361, 0.001237755635509985, 176.39317598450694,
    0.0, 0.0, 24.43300999870476, 0.28520802612117757, 0.0004485436923833408, 0.0, 0.0, 0.0,
    34.77906344483772, 44.835625328877896, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
    0.0008680556573291698, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0005313191874358747, 0.0,
    0.00016533814161379112, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0004179171803251336,
    0.0017290828234722833, 0.0, 0.0020827005846636437, 0.0, 0.0, 8.826982764996862,
    23.19243343998926, 0.0, 95.1080498811086, 0.9863978034400682, 0.9834382792465353,
    0.0012286405048278493, 171.2667255897307, 0.9807858872435379, 0.0, 0.0, 0.0,
    0.0005130064588990679, 0.0, 0.00010854057858411537])


def _gaussian_coefficients(sigma):
    """Radius and the three (n2, d1) pairs of the recursive Gaussian."""
    radius = round(3.2795 * sigma + 0.2546)
    omega = np.pi / (2.0 * radius) * np.array([1.0, 3.0, 5.0])
    p = np.array([1.0 / np.tan(0.5 * omega[0]), -1.0 / np.tan(0.5 * omega[1]), 1.0 / np.tan(0.5 * omega[2])])
    r = np.array([p[0] ** 2 / np.sin(omega[0]), -p[1] ** 2 / np.sin(omega[1]), p[2] ** 2 / np.sin(omega[2])])
    rho = np.exp(-0.5 * sigma * sigma * omega * omega) / radius
    d13 = p[0] * r[1] - r[0] * p[1]
    d35 = p[1] * r[2] - r[1] * p[2]
    d51 = p[2] * r[0] - r[2] * p[0]
    zeta15, zeta35 = d35 / d13, d51 / d13
    a = np.array([p, r, [zeta15, zeta35, 1.0]])
    gamma = np.array([1.0, radius * radius - sigma * sigma, zeta15 * rho[0] + zeta35 * rho[1] + rho[2]])
    beta = np.linalg.solve(a, gamma)
    assert abs(beta @ p - 1.0) < 1e-12
    n2 = -beta * np.cos(omega * (radius + 1.0))
    d1 = -2.0 * np.cos(omega)
    return radius, n2.astype(np.float32), d1.astype(np.float32)


_RADIUS, _N2, _D1 = _gaussian_coefficients(SIGMA)


def _blur_axis(x, axis):
    """One pass of the recursive Gaussian along axis: y_k[n] = n2_k (x[n-N-1] + x[n+N-1])
    - d1_k y_k[n-1] - y_k[n-2], started N-1 samples before the image with zeros outside."""
    n = _RADIUS
    length = x.shape[axis]
    pad = [(0, 0)] * x.ndim
    pad[axis] = (2 * n, n - 1)
    padded = np.pad(x, pad)
    count = length + n - 1
    left = np.take(padded, np.arange(0, count), axis=axis)
    right = np.take(padded, np.arange(2 * n, 2 * n + count), axis=axis)
    s = left + right
    out = np.zeros_like(s)
    for k in range(3):
        out += lfilter([_N2[k]], [1.0, _D1[k], 1.0], s, axis=axis).astype(np.float32)
    return np.take(out, np.arange(n - 1, n - 1 + length), axis=axis)


def _blur(planes):
    return _blur_axis(_blur_axis(planes, 2), 1)


def _linear(srgb8):
    v = srgb8.astype(np.float32) / np.float32(255.0)
    return np.where(v <= 0.04045, v / np.float32(12.92), ((v + np.float32(0.055)) / np.float32(1.055)) ** np.float32(2.4)).astype(np.float32)


def _positive_xyb(lin):
    """Linear RGB (h, w, 3) to the three positive XYB planes (3, h, w)."""
    mixed = np.einsum('ij,hwj->ihw', _M, lin).astype(np.float32) + _BIAS
    lms = np.cbrt(np.maximum(mixed, 0.0)) - _BIAS_CBRT
    x = np.float32(0.5) * (lms[0] - lms[1])
    y = np.float32(0.5) * (lms[0] + lms[1])
    b = lms[2]
    return np.stack([x * np.float32(14.0) + np.float32(0.42), y + np.float32(0.01), (b - y) + np.float32(0.55)])


def _downscale(lin):
    """2x2 box average; a cell at an odd edge averages the pixels it has, as the reference does."""
    h, w, _ = lin.shape
    oh, ow = (h + 1) // 2, (w + 1) // 2
    pad = ((0, oh * 2 - h), (0, ow * 2 - w), (0, 0))
    total = np.pad(lin, pad).reshape(oh, 2, ow, 2, 3).sum(axis=(1, 3))
    count = np.pad(np.ones((h, w, 1), np.float32), pad).reshape(oh, 2, ow, 2, 1).sum(axis=(1, 3))
    return (total / count).astype(np.float32)


def _norms(d):
    d = d.astype(np.float64)
    return d.mean(axis=(1, 2)), np.sqrt(np.sqrt((d ** 4).mean(axis=(1, 2))))


def ssimulacra2(reference, distorted):
    """Score of distorted against reference, both uint8 arrays (h, w, 3) in sRGB."""
    if reference.shape != distorted.shape:
        raise ValueError("images differ in size")
    if reference.shape[0] < 8 or reference.shape[1] < 8:
        raise ValueError("images must be at least 8x8")
    lin1, lin2 = _linear(reference), _linear(distorted)
    scales = []
    for scale in range(NUM_SCALES):
        if lin1.shape[0] < 8 or lin1.shape[1] < 8:
            break
        if scale:
            lin1, lin2 = _downscale(lin1), _downscale(lin2)
        img1, img2 = _positive_xyb(lin1), _positive_xyb(lin2)
        mu1, mu2 = _blur(img1), _blur(img2)
        s11, s22, s12 = _blur(img1 * img1), _blur(img2 * img2), _blur(img1 * img2)
        diff = mu1 - mu2
        num_m = np.float32(1.0) - diff * diff
        num_s = np.float32(2.0) * (s12 - mu1 * mu2) + C2
        denom_s = (s11 - mu1 * mu1) + (s22 - mu2 * mu2) + C2
        ssim_err = np.maximum(1.0 - (num_m * num_s / denom_s).astype(np.float64), 0.0)
        d1 = (1.0 + np.abs(img2 - mu2).astype(np.float64)) / (1.0 + np.abs(img1 - mu1).astype(np.float64)) - 1.0
        ssim_l1, ssim_l4 = _norms(ssim_err)
        art_l1, art_l4 = _norms(np.maximum(d1, 0.0))
        lost_l1, lost_l4 = _norms(np.maximum(-d1, 0.0))
        scales.append(((ssim_l1, ssim_l4), (art_l1, art_l4), (lost_l1, lost_l4)))
    total = 0.0
    i = 0
    for c in range(3):
        for (ssim_n, art_n, lost_n) in scales:
            for n in range(2):
                total += WEIGHTS[i] * abs(ssim_n[n][c]); i += 1
                total += WEIGHTS[i] * abs(art_n[n][c]); i += 1
                total += WEIGHTS[i] * abs(lost_n[n][c]); i += 1
    total *= 0.9562382616834844
    total = 2.326765642916932 * total - 0.020884521182843837 * total * total + 6.248496625763138e-05 * total ** 3
    return 100.0 - 10.0 * total ** 0.6276336467831387 if total > 0 else 100.0
