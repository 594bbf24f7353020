/*
 * Engineered quicksort (Bentley and McIlroy) with a pre-sorted check: small
 * arrays by insertion, a median-of-three or ninther pivot, three-way
 * partitioning, recursion on the lower part and iteration on the upper one.
 * Being our own code, it lets a comparison raise an error: the unwind never
 * crosses a C library frame.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/qsort.h"

namespace {

/* How elements are exchanged: whole 64-bit words when alignment allows. */
enum class SwapKind { Word, Words, Bytes };

inline SwapKind swap_kind(const char *base, size_t es)
{
    // Both tests are needed: an aligned base with a size that is a multiple of eight puts every
    // element on a word boundary.
    if (((uintptr_t) base % sizeof(uint64)) != 0 || (es % sizeof(uint64)) != 0)
        return SwapKind::Bytes;
    return es == sizeof(uint64) ? SwapKind::Word : SwapKind::Words;
}

/* Exchanges n bytes (a multiple of the element size) between a and b. */
inline void swap_bytes(char *a, char *b, size_t n, SwapKind kind)
{
    if (kind == SwapKind::Bytes) {
        for (; n > 0; n--, a++, b++) {
            char t = *a;
            *a = *b;
            *b = t;
        }
    } else {
        uint64 *pa = (uint64 *) a;
        uint64 *pb = (uint64 *) b;
        for (n /= sizeof(uint64); n > 0; n--, pa++, pb++) {
            uint64 t = *pa;
            *pa = *pb;
            *pb = t;
        }
    }
}

// Holds what stays constant during one sort: the comparator, the element size in bytes and the way
// to swap. Positions are byte pointers, so every step is a multiple of es. The comparator is not
// called in the middle of a swap, so an error it raises leaves the array a permutation of its
// input.
template <typename Compare>
struct Sorter {
    Compare cmp;
    size_t es;
    SwapKind kind;

    void swap(char *a, char *b)
    {
        if (kind == SwapKind::Word) {
            uint64 t = *(uint64 *) a;
            *(uint64 *) a = *(uint64 *) b;
            *(uint64 *) b = t;
        } else {
            swap_bytes(a, b, es, kind);
        }
    }

    // Exchanges two equally long runs of n bytes; n may be zero when one side of a partition is
    // empty.
    void vecswap(char *a, char *b, size_t n)
    {
        if (n > 0)
            swap_bytes(a, b, n, kind);
    }

    // Returns the pointer to the middle one of three elements after two or three comparisons,
    // moving nothing.
    char *med3(char *a, char *b, char *c)
    {
        return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                             : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
    }

    void sort(char *a, size_t n)
    {
        for (;;) {
            // Insertion sort: each element sinks left until its neighbour is not greater. It also
            // ends the sort for n of 0 or 1.
            if (n < 7) {
                for (char *pm = a + es; pm < a + n * es; pm += es)
                    for (char *pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es)
                        swap(pl, pl - es);
                return;
            }

            bool presorted = true;
            // One out-of-order pair ends the scan, so unsorted input usually costs little here,
            // while sorted input finishes after n - 1 comparisons.
            for (char *pm = a + es; pm < a + n * es; pm += es) {
                if (cmp(pm - es, pm) > 0) {
                    presorted = false;
                    break;
                }
            }
            if (presorted)
                return;

            char *pm = a + (n / 2) * es;
            if (n > 7) {
                char *pl = a;
                char *pn = a + (n - 1) * es;
                // For n = 80, d spans 10 elements, so the three medians come from indexes 0, 10,
                // 20, then 30, 40, 50, then 59, 69, 79. Seven elements use index 3 directly.
                if (n > 40) {
                    size_t d = (n / 8) * es;
                    pl = med3(pl, pl + d, pl + 2 * d);
                    pm = med3(pm - d, pm, pm + d);
                    pn = med3(pn - 2 * d, pn - d, pn);
                }
                pm = med3(pl, pm, pn);
            }
            // The pivot is parked in the first slot, where it stays put while the scans compare
            // against a.
            swap(a, pm);

            /* Elements equal to the pivot gather at both ends: [a, pa) and (pd, end). */
            char *pa = a + es;
            char *pb = pa;
            char *pc = a + (n - 1) * es;
            char *pd = pc;
            // Between passes, [pa, pb) holds smaller elements and (pc, pd] greater ones. Both
            // scans step over equal elements after moving them to the ends, and then the two that
            // stopped them change places.
            for (;;) {
                int r;
                while (pb <= pc && (r = cmp(pb, a)) <= 0) {
                    if (r == 0) {
                        swap(pa, pb);
                        pa += es;
                    }
                    pb += es;
                }
                while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                    if (r == 0) {
                        swap(pc, pd);
                        pd -= es;
                    }
                    pc -= es;
                }
                if (pb > pc)
                    break;
                swap(pb, pc);
                pb += es;
                pc -= es;
            }

            char *pn = a + n * es;
            // Brings the equal elements to the middle by swapping just the shorter run: with 3
            // equal and 5 smaller elements, 3 are exchanged. The smaller ones then start at a, and
            // equal elements may have changed order.
            size_t r = Min((size_t) (pa - a), (size_t) (pb - pa));
            vecswap(a, pb - r, r);
            r = Min((size_t) (pd - pc), (size_t) (pn - pd) - es);
            vecswap(pb, pn - r, r);

            // pb - pa is the size of the smaller part and pd - pc that of the greater one. A part
            // of one element needs no work, and the equal run between them is already in place.
            if ((r = pb - pa) > es)
                sort(a, r / es);
            if ((r = pd - pc) > es) {
                a = pn - r;
                n = r / es;
                continue;
            }
            return;
        }
    }
};

template <typename Compare>
void run_sort(void *base, size_t nel, size_t elsize, Compare cmp)
{
    // Returns before base is used, so an empty array may come with a null base.
    if (nel < 2 || elsize == 0)
        return;
    Sorter<Compare> sorter{cmp, elsize, swap_kind((const char *) base, elsize)};
    sorter.sort((char *) base, nel);
}

} // namespace

void qx_qsort(void *base, size_t nel, size_t elsize, qsort_comparator cmp)
{
    // The plain comparator is wrapped so that both entry points share one algorithm; qsort_arg
    // also passes arg through to each call.
    run_sort(base, nel, elsize, [cmp](const void *a, const void *b) { return cmp(a, b); });
}

void qsort_arg(void *base, size_t nel, size_t elsize, qsort_arg_comparator cmp, void *arg)
{
    run_sort(base, nel, elsize,
             [cmp, arg](const void *a, const void *b) { return cmp(a, b, arg); });
}
