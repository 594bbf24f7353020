/*
 * Recombination of tours: random tours, edge recombination (the operator
 * the search uses) and the other crossover operators.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/geqo_gene.h"

/* Writes a random permutation of 1 .. num_gene into tour. */
void init_tour(PlannerInfo *root, Gene *tour, int num_gene);

/* The neighbours of one relation in two parent tours; -g marks g as shared by both. */
struct GeqoEdge {
    Gene neighbours[4];
    int32 total_edges; /* distinct neighbours recorded */
    int32 open_edges;  /* neighbours not yet consumed; -1 once placed in the child */
};

/* A table of num_gene + 1 entries (entry 0 unused). */
GeqoEdge *alloc_edge_table(PlannerInfo *root, int num_gene);
void free_edge_table(PlannerInfo *root, GeqoEdge *edge_table);
/* Records the edges of both tours; the mean number of neighbours per relation. */
float gimme_edge_table(PlannerInfo *root, Gene *tour1, Gene *tour2, int num_gene, GeqoEdge *edge_table);
/* Writes the child tour built from the table into new_gene; the number of edge failures. */
int gimme_tour(PlannerInfo *root, GeqoEdge *edge_table, Gene *new_gene, int num_gene);

/* Positions of one relation in the two parents, for the crossover operators below. */
struct GeqoCity {
    int32 pos_in_tour1;
    int32 pos_in_tour2;
    int32 used;
    int32 selected;
};

/* A table of num_gene + 1 entries. */
GeqoCity *alloc_city_table(PlannerInfo *root, int num_gene);
void free_city_table(PlannerInfo *root, GeqoCity *city_table);

/* Crossover operators: each writes one child of tour1 and tour2 (num_gene genes). */
void pmx(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene);
int cx(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table);
void px(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table);
void ox1(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table);
void ox2(PlannerInfo *root, Gene *tour1, Gene *tour2, Gene *offspring, int num_gene, GeqoCity *city_table);
