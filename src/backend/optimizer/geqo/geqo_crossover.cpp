/*
 * Crossover operators besides edge recombination: partially matched,
 * cycle, position, order and order-based crossover. The search uses edge
 * recombination only; these are kept for experiments with the search.
 */
#include "corvex.h"

#include "optimizer/geqo_recombination.h"

#include <utility>

#include "optimizer/geqo_random.h"

namespace {

/* Two cut positions, left <= right. */
std::pair<int, int> cut_points(PlannerInfo *root, int num_gene)
{
    int left = geqo_randint(root, num_gene - 1, 0);
    int right = geqo_randint(root, num_gene - 1, 0);
    if (left > right)
        std::swap(left, right);
    return {left, right};
}

void clear_city_table(GeqoCity *city_table, int num_gene)
{
    for (int i = 0; i <= num_gene; i++) {
        city_table[i].pos_in_tour1 = -1;
        city_table[i].pos_in_tour2 = -1;
        city_table[i].used = 0;
        city_table[i].selected = 0;
    }
}

} // namespace

void pmx(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene)
{
    /* Position of each gene in tour1's segment, -1 outside it. */
    int *in_segment = (int *) palloc((num_gene + 1) * sizeof(int));
    for (int i = 0; i <= num_gene; i++)
        in_segment[i] = -1;

    auto [left, right] = cut_points(root, num_gene);
    for (int i = left; i <= right; i++) {
        offspring[i] = tour1[i];
        in_segment[tour1[i]] = i;
    }

    /* Outside the segment tour2's genes, mapped through the segment where they are already taken. */
    for (int i = 0; i < num_gene; i++) {
        if (i >= left && i <= right)
            continue;
        Gene gene = tour2[i];
        for (int steps = 0; in_segment[gene] >= 0 && steps <= num_gene; steps++)
            gene = tour2[in_segment[gene]];
        offspring[i] = gene;
    }

    /* A gene still doubled outside the segment gives way to the smallest relation still missing. */
    int *count = (int *) palloc0((num_gene + 1) * sizeof(int));
    for (int i = 0; i < num_gene; i++)
        count[offspring[i]]++;
    int missing = 1;
    for (int i = 0; i < num_gene; i++) {
        if ((i >= left && i <= right) || count[offspring[i]] <= 1)
            continue;
        while (missing <= num_gene && count[missing] > 0)
            missing++;
        count[offspring[i]]--;
        offspring[i] = (Gene) missing;
        count[missing]++;
    }

    pfree(count);
    pfree(in_segment);
}

int cx(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table)
{
    clear_city_table(city_table, num_gene);
    for (int i = 0; i < num_gene; i++) {
        city_table[tour1[i]].pos_in_tour1 = i;
        city_table[tour2[i]].pos_in_tour2 = i;
    }
    for (int i = 0; i < num_gene; i++)
        offspring[i] = 0;

    /* Follow one cycle: tour1's gene at a position, then the position in tour1 of tour2's gene there. */
    int start = geqo_randint(root, num_gene - 1, 0);
    int pos = start;
    int filled = 0;
    do {
        offspring[pos] = tour1[pos];
        city_table[tour1[pos]].used = 1;
        filled++;
        pos = city_table[tour2[pos]].pos_in_tour1;
    } while (pos != start && pos >= 0 && filled < num_gene);

    /* Everything off the cycle comes from tour2 in place. */
    for (int i = 0; i < num_gene; i++) {
        if (offspring[i] == 0 && !city_table[tour2[i]].used) {
            offspring[i] = tour2[i];
            city_table[tour2[i]].used = 1;
            filled++;
        }
    }

    if (filled >= num_gene)
        return 0;
    int differing = 0;
    for (int i = 0; i < num_gene; i++)
        differing += offspring[i] != tour1[i];
    return differing;
}

void px(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table)
{
    clear_city_table(city_table, num_gene);

    /* Positions (repeats allowed) that keep tour1's genes. */
    int num_positions = geqo_randint(root, 2 * num_gene / 3, num_gene / 3);
    for (int i = 0; i < num_positions; i++) {
        int pos = geqo_randint(root, num_gene - 1, 0);
        offspring[pos] = tour1[pos];
        city_table[tour1[pos]].used = 1;
        city_table[pos].selected = 1;
    }

    /* The rest from tour2, in tour2's order. */
    int tour2_index = 0;
    for (int offspring_index = 0; offspring_index < num_gene; offspring_index++) {
        if (city_table[offspring_index].selected)
            continue;
        while (city_table[tour2[tour2_index]].used)
            tour2_index++;
        offspring[offspring_index] = tour2[tour2_index];
        city_table[tour2[tour2_index]].used = 1;
    }
}

void ox1(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table)
{
    clear_city_table(city_table, num_gene);

    auto [left, right] = cut_points(root, num_gene);
    for (int k = left; k <= right; k++) {
        offspring[k] = tour1[k];
        city_table[tour1[k]].used = 1;
    }

    /* Around the ring from just after the segment, tour2's unused genes in tour2's order. */
    int k = (right + 1) % num_gene;
    int p = k;
    int filled = right - left + 1;
    while (filled < num_gene) {
        if (!city_table[tour2[p]].used) {
            offspring[k] = tour2[p];
            city_table[tour2[p]].used = 1;
            k = (k + 1) % num_gene;
            filled++;
        }
        p = (p + 1) % num_gene;
    }
}

void ox2(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table)
{
    clear_city_table(city_table, num_gene);

    int num_positions = geqo_randint(root, 2 * num_gene / 3, num_gene / 3);
    for (int i = 0; i < num_positions; i++)
        city_table[geqo_randint(root, num_gene - 1, 0)].selected = 1;

    /* tour1's genes at the chosen positions, in position order. */
    Gene *collected = (Gene *) palloc(num_gene * sizeof(Gene));
    int num_collected = 0;
    for (int pos = 0; pos < num_gene; pos++) {
        if (city_table[pos].selected) {
            collected[num_collected++] = tour1[pos];
            city_table[tour1[pos]].used = 1;
        }
    }

    /* tour2, with the chosen genes taking, in order, the places where tour2 has any of them. */
    int next = 0;
    for (int i = 0; i < num_gene; i++)
        offspring[i] = city_table[tour2[i]].used ? collected[next++] : tour2[i];
    pfree(collected);
}
