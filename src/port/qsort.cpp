/*
 * The system's sort routines.
 *
 * TODO(standin): the portability routines bring the engineered quicksort;
 * until then a plain heapsort with the same interface and the same freedom
 * for a comparison to raise an error (no C library frame is crossed).
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/qsort.h"

namespace {

inline void swap_elements(char *a, char *b, size_t es)
{
    for (size_t i = 0; i < es; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

template <typename Less>
void heapsort(char *base, size_t nel, size_t es, Less less)
{
    auto at = [&](size_t i) { return base + i * es; };
    auto sift_down = [&](size_t root, size_t end) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && less(at(child), at(child + 1)))
                child++;
            if (!less(at(root), at(child)))
                return;
            swap_elements(at(root), at(child), es);
            root = child;
        }
    };

    if (nel < 2)
        return;
    for (size_t start = nel / 2; start-- > 0;)
        sift_down(start, nel);
    for (size_t end = nel - 1; end > 0; end--) {
        swap_elements(at(0), at(end), es);
        sift_down(0, end);
    }
}

} // namespace

void qx_qsort(void *base, size_t nel, size_t elsize, qsort_comparator cmp)
{
    heapsort(static_cast<char *>(base), nel, elsize,
             [cmp](const char *a, const char *b) { return cmp(a, b) < 0; });
}

void qsort_arg(void *base, size_t nel, size_t elsize, qsort_arg_comparator cmp, void *arg)
{
    heapsort(static_cast<char *>(base), nel, elsize,
             [cmp, arg](const char *a, const char *b) { return cmp(a, b, arg) < 0; });
}
