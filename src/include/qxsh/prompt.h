/*
 * The prompts shown before each input line, from the PROMPT1..3 templates.
 */
#pragma once

/* What the input so far leaves open; chooses the prompt and its %R mark. */
/* A fixed underlying type: the prompt code also receives kinds beyond the named ones. */
enum PromptKind : int {
    PROMPT_READY = 0,
    PROMPT_CONTINUE = 1,
    PROMPT_COMMENT = 2,
    PROMPT_SINGLEQUOTE = 3,
    PROMPT_DOUBLEQUOTE = 4,
    PROMPT_DOLLARQUOTE = 5,
    PROMPT_PAREN = 6,
    PROMPT_COPY = 7
};

/* The expanded prompt, in a buffer the next call overwrites; at most 256 characters. */
char *get_prompt(PromptKind status);
