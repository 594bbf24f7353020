// GiST keys that are bit signatures of a fixed length: a varlena with a flag
// word and the bits, or only the flag word for a key that matches anything.
// The modules that index by signature share their union, split, penalty and
// inner compression here.
#pragma once

#include "corvex.h"

#include "access/gist.h"
#include "fmgr.h"
#include "port/qsort.h"
#include "utils/palloc.h"
#include "varatt.h"

#include <cstdlib>
#include <cstring>

inline constexpr int32 GIST_SIGN_ALLISTRUE = 4;

/* ALLTRUE_FLAG: the flag bit that marks the all-true key in a module's layout. */
template <int SIGLEN, int32 ALLTRUE_FLAG = GIST_SIGN_ALLISTRUE> struct GistSignatureKey {
    int32 vl_len_;
    int32 flag;
    uint8 sign[SIGLEN];

    static constexpr int BITS = SIGLEN * 8;
    static constexpr Size ALLTRUE_SIZE = 2 * sizeof(int32);

    bool alltrue() const { return flag & ALLTRUE_FLAG; }

    /* A new key with these bits, or the all-true key when sign is null. */
    static GistSignatureKey *make(const uint8 *bits)
    {
        Size size = bits ? sizeof(GistSignatureKey) : ALLTRUE_SIZE;
        auto *k = (GistSignatureKey *) palloc0(size);
        SET_VARSIZE(k, (uint32) size);
        if (bits)
            std::memcpy(k->sign, bits, SIGLEN);
        else
            k->flag = ALLTRUE_FLAG;
        return k;
    }

    static int sizebitvec(const uint8 *bits)
    {
        int n = 0;
        for (int i = 0; i < SIGLEN; i++)
            n += __builtin_popcount(bits[i]);
        return n;
    }

    static int hemdist(const GistSignatureKey *a, const GistSignatureKey *b)
    {
        if (a->alltrue())
            return b->alltrue() ? 0 : BITS - sizebitvec(b->sign);
        if (b->alltrue())
            return BITS - sizebitvec(a->sign);
        int dist = 0;
        for (int i = 0; i < SIGLEN; i++)
            dist += __builtin_popcount(a->sign[i] ^ b->sign[i]);
        return dist;
    }

    /* The side that receives e absorbs its bits; an all-true e sets them all. */
    void absorb(const GistSignatureKey *e)
    {
        if (alltrue())
            return;
        if (e->alltrue()) {
            std::memset(sign, 0xFF, SIGLEN);
            return;
        }
        for (int i = 0; i < SIGLEN; i++)
            sign[i] |= e->sign[i];
    }

    static GistSignatureKey *of(const GistKeyEntry *e) { return (GistSignatureKey *) DatumGetPointer(e->key); }

    /* An inner key with every bit set becomes the all-true key. */
    static GistKeyEntry *compress_inner(GistKeyEntry *entry)
    {
        GistSignatureKey *k = of(entry);
        if (k->alltrue())
            return entry;
        for (int i = 0; i < SIGLEN; i++)
            if (k->sign[i] != 0xFF)
                return entry;
        auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
        gistentryinit(*e, PointerGetDatum(make(nullptr)), entry->rel, entry->page, entry->offset, false);
        return e;
    }

    /* The OR of all entries; the first all-true entry makes it all-true. */
    static GistSignatureKey *union_of(const GistKeyVector *entryvec, int *size)
    {
        uint8 bits[SIGLEN] = {};
        bool all = false;
        for (int i = 0; i < entryvec->n && !all; i++) {
            GistSignatureKey *k = of(&entryvec->vector[i]);
            if (k->alltrue())
                all = true;
            else
                for (int j = 0; j < SIGLEN; j++)
                    bits[j] |= k->sign[j];
        }
        GistSignatureKey *r = make(all ? nullptr : bits);
        *size = (int) VARSIZE(r);
        return r;
    }

    static bool same(const GistSignatureKey *a, const GistSignatureKey *b)
    {
        if (a->alltrue() || b->alltrue())
            return a->alltrue() && b->alltrue();
        return std::memcmp(a->sign, b->sign, SIGLEN) == 0;
    }

    /*
     * Seeds are the most distant pair among entries 1 to n - 2 (the first on
     * ties; 1 and 2 when there is no pair); the entries are placed in order
     * of the difference of their distances to the seeds, each on the nearer
     * side, leaning to the shorter side by weight × the cube of the excess.
     */
    static void picksplit(const GistKeyVector *entryvec, GistSplitVector *v, double weight)
    {
        OffsetNumber maxoff = (OffsetNumber) (entryvec->n - 2);
        auto key = [entryvec](OffsetNumber i) { return of(&entryvec->vector[i]); };

        OffsetNumber seed_1 = 0, seed_2 = 0;
        int waste = -1;
        for (OffsetNumber k = FirstOffsetNumber; k < maxoff; k++)
            for (OffsetNumber j = OffsetNumberNext(k); j <= maxoff; j++) {
                int d = hemdist(key(k), key(j));
                if (d > waste) {
                    waste = d;
                    seed_1 = k;
                    seed_2 = j;
                }
            }
        if (seed_1 == 0 || seed_2 == 0) {
            seed_1 = 1;
            seed_2 = 2;
        }

        v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * entryvec->n);
        v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * entryvec->n);
        v->spl_nleft = v->spl_nright = 0;
        GistSignatureKey *datum_l = make(key(seed_1)->alltrue() ? nullptr : key(seed_1)->sign);
        GistSignatureKey *datum_r = make(key(seed_2)->alltrue() ? nullptr : key(seed_2)->sign);

        struct SplitCost {
            OffsetNumber pos;
            int32 cost;
        };
        int m = entryvec->n - 1;
        auto *costvector = (SplitCost *) palloc(sizeof(SplitCost) * m);
        for (OffsetNumber i = FirstOffsetNumber; i <= (OffsetNumber) m; i++)
            costvector[i - 1] = {i, std::abs(hemdist(datum_l, key(i)) - hemdist(datum_r, key(i)))};
        qx_qsort(costvector, (size_t) m, sizeof(SplitCost), [](const void *a, const void *b) {
            return ((const SplitCost *) a)->cost - ((const SplitCost *) b)->cost;
        });

        for (int k = 0; k < m; k++) {
            OffsetNumber i = costvector[k].pos;
            if (i == seed_1) {
                v->spl_left[v->spl_nleft++] = i;
                continue;
            }
            if (i == seed_2) {
                v->spl_right[v->spl_nright++] = i;
                continue;
            }
            GistSignatureKey *e = key(i);
            int size_alpha = hemdist(datum_l, e);
            int size_beta = hemdist(datum_r, e);
            int d = v->spl_nleft - v->spl_nright;
            if ((double) size_alpha < (double) size_beta - (double) (int32) (d * d * d) * weight) {
                datum_l->absorb(e);
                v->spl_left[v->spl_nleft++] = i;
            } else {
                datum_r->absorb(e);
                v->spl_right[v->spl_nright++] = i;
            }
        }
        pfree(costvector);
        v->spl_left[v->spl_nleft] = FirstOffsetNumber;
        v->spl_right[v->spl_nright] = FirstOffsetNumber;
        v->spl_ldatum = PointerGetDatum(datum_l);
        v->spl_rdatum = PointerGetDatum(datum_r);
    }
};
