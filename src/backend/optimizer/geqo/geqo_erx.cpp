/*
 * Edge recombination: the child tour keeps as many of its parents' edges
 * (neighbouring relations) as it can, preferring edges both parents share.
 */
#include "corvex.h"

#include "optimizer/geqo_recombination.h"

#include <cstdlib>

#include "optimizer/geqo_random.h"

namespace {

/* Records gene2 as a neighbour of gene1; 1 when the edge is new, 0 when it was known (now shared). */
int gimme_edge(Gene gene1, Gene gene2, GeqoEdge *edge_table)
{
    GeqoEdge &entry = edge_table[gene1];
    int edges = entry.total_edges;
    for (int i = 0; i < edges; i++) {
        if ((Gene) std::abs(entry.neighbours[i]) == gene2) {
            entry.neighbours[i] = -gene2;
            return 0;
        }
    }
    entry.neighbours[edges] = gene2;
    entry.total_edges++;
    entry.open_edges++;
    return 1;
}

/* Takes gene out of the open neighbour lists of the relations its entry lists. */
void remove_gene(Gene gene, const GeqoEdge &edge, GeqoEdge *edge_table)
{
    for (int i = 0; i < edge.open_edges; i++) {
        GeqoEdge &neighbour = edge_table[std::abs(edge.neighbours[i])];
        int genes_remaining = neighbour.open_edges;
        for (int j = 0; j < genes_remaining; j++) {
            if ((Gene) std::abs(neighbour.neighbours[j]) == gene) {
                neighbour.open_edges--;
                neighbour.neighbours[j] = neighbour.neighbours[genes_remaining - 1];
                break;
            }
        }
    }
}

/*
 * The next relation after the one whose entry is edge: a shared neighbour
 * when there is one, else a neighbour with the fewest open edges left.
 */
Gene gimme_gene(PlannerInfo *root, const GeqoEdge &edge, GeqoEdge *edge_table)
{
    int minimum_edges = 5;
    int minimum_count = -1;

    for (int i = 0; i < edge.open_edges; i++) {
        Gene friend_gene = edge.neighbours[i];
        if (friend_gene < 0)
            return (Gene) std::abs(friend_gene);
        int friend_open = edge_table[friend_gene].open_edges;
        if (friend_open < minimum_edges) {
            minimum_edges = friend_open;
            minimum_count = 1;
        } else if (friend_open == minimum_edges)
            minimum_count++;
    }

    if (minimum_count == -1)
        elog(ERROR, "minimum_count not set");
    int rand_decision = geqo_randint(root, minimum_count - 1, 0);

    for (int i = 0; i < edge.open_edges; i++) {
        Gene friend_gene = edge.neighbours[i];
        if (edge_table[friend_gene].open_edges == minimum_edges) {
            minimum_count--;
            if (minimum_count == rand_decision)
                return friend_gene;
        }
    }

    elog(ERROR, "neither shared nor minimum number nor random edge found");
    return 0;
}

/* The next relation when the last placed one has no open neighbour left. */
Gene edge_failure(PlannerInfo *root, Gene *gene, int index, GeqoEdge *edge_table, int num_gene)
{
    Gene fail_gene = gene[index];
    int remaining_edges = 0;
    int four_count = 0;

    for (int i = 1; i <= num_gene; i++) {
        if (edge_table[i].open_edges != -1 && (Gene) i != fail_gene) {
            remaining_edges++;
            if (edge_table[i].total_edges == 4)
                four_count++;
        }
    }

    if (four_count != 0) {
        /* Prefer relations with four neighbours: they are the hardest to place later. */
        int rand_decision = geqo_randint(root, four_count - 1, 0);
        for (int i = 1; i <= num_gene; i++) {
            if ((Gene) i != fail_gene && edge_table[i].open_edges != -1 && edge_table[i].total_edges == 4) {
                four_count--;
                if (rand_decision == four_count)
                    return (Gene) i;
            }
        }
        elog(LOG, "no edge found via random decision and total_edges == 4");
    } else if (remaining_edges != 0) {
        int rand_decision = geqo_randint(root, remaining_edges - 1, 0);
        for (int i = 1; i <= num_gene; i++) {
            if ((Gene) i != fail_gene && edge_table[i].open_edges != -1) {
                remaining_edges--;
                if (rand_decision == remaining_edges)
                    return (Gene) i;
            }
        }
        elog(LOG, "no edge found via random decision with remaining edges");
    } else {
        for (int i = 1; i <= num_gene; i++) {
            if (edge_table[i].open_edges >= 0)
                return (Gene) i;
        }
        elog(LOG, "no edge found via looking for the last ununsed point");
    }

    elog(ERROR, "no edge found");
    return 0;
}

} // namespace

GeqoEdge *alloc_edge_table(PlannerInfo *, int num_gene)
{
    return (GeqoEdge *) palloc((num_gene + 1) * sizeof(GeqoEdge));
}

void free_edge_table(PlannerInfo *, GeqoEdge *edge_table) { pfree(edge_table); }

float gimme_edge_table(PlannerInfo *, Gene *tour1, Gene *tour2, int num_gene, GeqoEdge *edge_table)
{
    for (int i = 1; i <= num_gene; i++) {
        edge_table[i].total_edges = 0;
        edge_table[i].open_edges = 0;
    }

    /* Tours are cyclic: the last relation neighbours the first. */
    int edge_total = 0;
    for (int index1 = 0; index1 < num_gene; index1++) {
        int index2 = (index1 + 1) % num_gene;
        edge_total += gimme_edge(tour1[index1], tour1[index2], edge_table);
        gimme_edge(tour1[index2], tour1[index1], edge_table);
        edge_total += gimme_edge(tour2[index1], tour2[index2], edge_table);
        gimme_edge(tour2[index2], tour2[index1], edge_table);
    }
    return ((float) (edge_total * 2) / (float) num_gene);
}

int gimme_tour(PlannerInfo *root, GeqoEdge *edge_table, Gene *new_gene, int num_gene)
{
    int edge_failures = 0;

    new_gene[0] = (Gene) geqo_randint(root, num_gene, 1);
    for (int i = 1; i < num_gene; i++) {
        Gene last = new_gene[i - 1];
        remove_gene(last, edge_table[last], edge_table);
        if (edge_table[last].open_edges > 0)
            new_gene[i] = gimme_gene(root, edge_table[last], edge_table);
        else {
            edge_failures++;
            new_gene[i] = edge_failure(root, new_gene, i - 1, edge_table, num_gene);
        }
        edge_table[last].open_edges = -1;
    }
    return edge_failures;
}
