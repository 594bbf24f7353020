// An independent exact model of decimal arithmetic for the numeric tests:
// arbitrary-precision natural numbers in base 10^9 and signed decimals as
// such a number scaled by a power of ten. Slow and simple on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace exact {

// Gives the numeric tests a second way to compute expected results. Nat keeps its limbs least
// significant first with no zero limb on top, and zero is the empty vector; is_zero and compare
// depend on this, so arithmetic that can leave high zeros ends with trim. Decimal adds a sign and
// a count of decimal places, and its operations bring magnitudes to whole numbers, compute on Nat
// and clear the sign of a zero result. For a quotient, division_scale picks the number of places
// and div then rounds to it.
class Nat {
  public:
    Nat() = default;
    explicit Nat(uint64_t v)
    {
        while (v) {
            limbs_.push_back((uint32_t) (v % kBase));
            v /= kBase;
        }
    }
    // Each step multiplies by ten and adds a digit, so leading zeros vanish and an empty string
    // gives zero. The input must hold only the characters 0 to 9.
    static Nat from_digits(const std::string &digits)
    {
        Nat n;
        for (char c : digits)
            n = n.times_small(10).plus_small((uint32_t) (c - '0'));
        return n;
    }
    bool is_zero() const { return limbs_.empty(); }

    std::string digits() const
    {
        if (limbs_.empty())
            return "0";
        std::string s = std::to_string(limbs_.back());
        // Limbs below the top one are padded to nine digits: limbs {5, 1} print as 1 followed by
        // 000000005.
        for (size_t i = limbs_.size() - 1; i-- > 0;) {
            std::string part = std::to_string(limbs_[i]);
            s += std::string(9 - part.size(), '0') + part;
        }
        return s;
    }

    friend int compare(const Nat &a, const Nat &b)
    {
        // With no zero limbs on top, the number with more limbs is the larger.
        if (a.limbs_.size() != b.limbs_.size())
            return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        for (size_t i = a.limbs_.size(); i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i])
                return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

    friend Nat operator+(const Nat &a, const Nat &b)
    {
        Nat r;
        uint64_t carry = 0;
        // The loop runs on while a carry is left, which adds the extra limb when the sum outgrows
        // both inputs.
        for (size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()) || carry; i++) {
            uint64_t s = carry + (i < a.limbs_.size() ? a.limbs_[i] : 0) + (i < b.limbs_.size() ? b.limbs_[i] : 0);
            r.limbs_.push_back((uint32_t) (s % kBase));
            carry = s / kBase;
        }
        r.trim();
        return r;
    }

    // a - b for a >= b.
    friend Nat operator-(const Nat &a, const Nat &b)
    {
        Nat r;
        int64_t borrow = 0;
        for (size_t i = 0; i < a.limbs_.size(); i++) {
            // Signed arithmetic lets a limb go below zero before borrowing: for 1000000000 - 1 the
            // low limb is 0 - 1 = -1, becomes 999999999, and the borrow clears the upper limb,
            // which trim drops.
            int64_t d = (int64_t) a.limbs_[i] - borrow - (i < b.limbs_.size() ? b.limbs_[i] : 0);
            borrow = d < 0;
            if (d < 0)
                d += kBase;
            r.limbs_.push_back((uint32_t) d);
        }
        r.trim();
        return r;
    }

    friend Nat operator*(const Nat &a, const Nat &b)
    {
        Nat r;
        if (a.is_zero() || b.is_zero())
            return r;
        std::vector<uint64_t> acc(a.limbs_.size() + b.limbs_.size() + 1, 0);
        for (size_t i = 0; i < a.limbs_.size(); i++) {
            uint64_t carry = 0;
            for (size_t j = 0; j < b.limbs_.size() || carry; j++) {
                // The product is below 10^18 and the two other terms are tiny beside it, so the
                // sum fits in 64 bits.
                uint64_t cur = acc[i + j] + carry + (j < b.limbs_.size() ? (uint64_t) a.limbs_[i] * b.limbs_[j] : 0);
                acc[i + j] = cur % kBase;
                carry = cur / kBase;
            }
        }
        for (uint64_t v : acc)
            r.limbs_.push_back((uint32_t) v);
        r.trim();
        return r;
    }

    // Quotient and remainder by long division over decimal digits.
    friend void divmod(const Nat &a, const Nat &b, Nat *q, Nat *r)
    {
        std::string digits = a.digits();
        std::string qdigits;
        Nat rem;
        for (char c : digits) {
            rem = rem.times_small(10).plus_small((uint32_t) (c - '0'));
            int k = 0;
            // The remainder is below b before a digit is brought down, so at most nine
            // subtractions follow and k stays one digit. b must not be zero, as the loop ends only
            // once the remainder is smaller than b. For 17 / 5 the digits are 0 and 3, with 2 left
            // over.
            while (compare(rem, b) >= 0) {
                rem = rem - b;
                k++;
            }
            qdigits.push_back((char) ('0' + k));
        }
        *q = from_digits(qdigits);
        *r = rem;
    }

    Nat times_pow10(int n) const
    {
        Nat r = *this;
        for (int i = 0; i < n; i++)
            r = r.times_small(10);
        return r;
    }

  private:
    // The largest power of ten that fits a 32-bit limb; the padding in digits() relies on its nine
    // zeros.
    static constexpr uint64_t kBase = 1000000000;

    Nat times_small(uint32_t m) const
    {
        Nat r;
        uint64_t carry = 0;
        for (uint32_t l : limbs_) {
            uint64_t cur = (uint64_t) l * m + carry;
            r.limbs_.push_back((uint32_t) (cur % kBase));
            carry = cur / kBase;
        }
        // Callers pass 10, so the carry is at most 9 and one more limb holds it.
        if (carry)
            r.limbs_.push_back((uint32_t) carry);
        r.trim();
        return r;
    }
    Nat plus_small(uint32_t v) const { return *this + Nat(v); }
    void trim()
    {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_; // least significant first
};

// mag / 10^scale, negative when neg (never a negative zero).
struct Decimal {
    bool neg = false;
    Nat mag;
    int scale = 0;

    static Decimal parse(const std::string &text)
    {
        Decimal d;
        size_t i = 0;
        if (text[i] == '-') {
            d.neg = true;
            i++;
        }
        std::string digits;
        for (; i < text.size(); i++) {
            // The places are the characters after the point: "-1.50" gives scale 2 and digits 150.
            if (text[i] == '.')
                d.scale = (int) (text.size() - i - 1);
            else
                digits.push_back(text[i]);
        }
        d.mag = Nat::from_digits(digits);
        if (d.mag.is_zero())
            d.neg = false;
        return d;
    }

    // The text the numeric output gives: exactly scale places.
    std::string text() const
    {
        std::string digits = mag.digits();
        // Zeros are added until one digit stands before the point: magnitude 5 at scale 3 becomes
        // 0005 and prints as 0.005.
        if ((int) digits.size() <= scale)
            digits = std::string(scale + 1 - digits.size(), '0') + digits;
        std::string s = neg && !mag.is_zero() ? "-" : "";
        s += digits.substr(0, digits.size() - scale);
        if (scale > 0)
            s += "." + digits.substr(digits.size() - scale);
        return s;
    }

    // The target must not be below the present scale, since digits are only ever added: 1.5 at
    // scale 3 is 1500.
    Nat mag_at(int target_scale) const { return mag.times_pow10(target_scale - scale); }
};

// Equal signs add the magnitudes; otherwise the smaller is taken from the larger, whose sign wins.
// For 1.5 - 2.25, x is 150, y is 225 and b counts as negative, giving -0.75.
inline Decimal signed_sum(const Decimal &a, const Decimal &b, bool negate_b)
{
    int scale = std::max(a.scale, b.scale);
    Nat x = a.mag_at(scale), y = b.mag_at(scale);
    bool bneg = b.neg != negate_b && !b.mag.is_zero();
    Decimal r;
    r.scale = scale;
    if (a.neg == bneg) {
        r.mag = x + y;
        r.neg = a.neg;
    } else if (compare(x, y) >= 0) {
        r.mag = x - y;
        r.neg = a.neg;
    } else {
        r.mag = y - x;
        r.neg = bneg;
    }
    if (r.mag.is_zero())
        r.neg = false;
    return r;
}

inline Decimal add(const Decimal &a, const Decimal &b) { return signed_sum(a, b, false); }
inline Decimal sub(const Decimal &a, const Decimal &b) { return signed_sum(a, b, true); }

inline Decimal mul(const Decimal &a, const Decimal &b)
{
    Decimal r;
    r.mag = a.mag * b.mag;
    r.scale = a.scale + b.scale;
    r.neg = (a.neg != b.neg) && !r.mag.is_zero();
    return r;
}

// Weight and value of the first base-10000 digit, as the division's scale rule reads them.
inline void first_digit(const Decimal &d, int *weight, int *digit)
{
    if (d.mag.is_zero()) {
        *weight = 0;
        *digit = 0;
        return;
    }
    int e = (int) d.mag.digits().size() - 1 - d.scale; // decimal exponent of the leading digit
    // Rounds toward minus infinity, where plain division would round toward zero: exponents -1 to
    // -4 give weight -1, and -5 gives -2.
    int w = e >= 0 ? e / 4 : -((-e + 3) / 4);
    // For 12345.6 the exponent is 4, the weight 1 and the shift 5, so 123456 / 10^5 gives digit 1.
    // For 0.05 the shift is -2 and the digit 500.
    int shift = d.scale + 4 * w; // |d| / 10000^w = mag / 10^shift
    Nat q, r;
    if (shift >= 0)
        divmod(d.mag, Nat(1).times_pow10(shift), &q, &r);
    else
        q = d.mag.times_pow10(-shift);
    *weight = w;
    *digit = std::stoi(q.digits());
}

// The scale of a quotient: at least 16 significant digits, no fewer places than the inputs.
inline int division_scale(const Decimal &a, const Decimal &b)
{
    int w1, d1, w2, d2;
    first_digit(a, &w1, &d1);
    first_digit(b, &w2, &d2);
    // When a's first digit isn't larger than b's, the quotient may start one base-10000 digit
    // lower, so four more places are kept: 1 / 3 gets 20 places, 10 / 3 gets 16.
    int qweight = w1 - w2 - (d1 <= d2 ? 1 : 0);
    int rscale = 16 - qweight * 4;
    rscale = std::max({rscale, a.scale, b.scale, 0});
    return std::min(rscale, 1000);
}

// a / b at rscale places, rounded half away from zero.
inline Decimal div(const Decimal &a, const Decimal &b, int rscale)
{
    // Scaling both sides makes the whole quotient count units of 10^-rscale. For 2 / 3 at two
    // places, 200 / 3 is 66 remainder 2, and twice 2 reaches 3, so the result is 0.67.
    Nat x = a.mag.times_pow10(rscale + b.scale);
    Nat y = b.mag.times_pow10(a.scale);
    Nat q, r;
    divmod(x, y, &q, &r);
    if (compare(r + r, y) >= 0)
        q = q + Nat(1);
    Decimal res;
    res.mag = q;
    res.scale = rscale;
    res.neg = (a.neg != b.neg) && !q.is_zero();
    return res;
}

// The remainder of truncated division, with the sign of a.
inline Decimal mod(const Decimal &a, const Decimal &b)
{
    int scale = std::max(a.scale, b.scale);
    Nat q, r;
    // Works on magnitudes at a common scale, so b's sign has no effect: -7.5 and 2 give 75 mod 20
    // = 15, hence -1.5.
    divmod(a.mag_at(scale), b.mag_at(scale), &q, &r);
    Decimal res;
    res.mag = r;
    res.scale = scale;
    res.neg = a.neg && !r.is_zero();
    return res;
}

} // namespace exact
