/*
 * Cost parameters of the planner's estimates, set through the configuration
 * (the page costs may be overridden per tablespace, utils/spccache.h).
 */
#pragma once

extern double seq_page_cost;
extern double random_page_cost;
extern double cpu_tuple_cost;
extern double cpu_index_tuple_cost;
extern double cpu_operator_cost;
