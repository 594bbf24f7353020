--
-- tsearch_headline: excerpts of documents with the query's matches marked
--
CREATE TEXT SEARCH DICTIONARY regress_hl_simple (TEMPLATE = simple, StopWords = regress);
CREATE TEXT SEARCH CONFIGURATION regress_hl (PARSER = default);
ALTER TEXT SEARCH CONFIGURATION regress_hl ADD MAPPING
  FOR asciiword, word, numword, asciihword, hword, numhword, hword_asciipart, hword_part, hword_numpart, url, host,
      url_path
  WITH regress_hl_simple;
-- defaults: <b>word</b>, tags as single spaces, url and hyphenated words left out for their parts
SELECT ts_headline('regress_hl', d, to_tsquery('regress_hl', q)) AS headline
FROM (VALUES (1, 'The quick brown fox', 'fox'),
             (2, 'a <i>bold</i> fox', 'bold'),
             (3, 'see http://example.com/page now', 'example.com'),
             (4, 'the wi-fi works', 'wi'),
             (5, 'one two three', 'two & three')) AS v(i, d, q)
ORDER BY i;
-- a cover that already has MinWords words and ends on a good end is not stretched further
SELECT ts_headline('regress_hl', 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen '
                   'fifteen sixteen seventeen eighteen', to_tsquery('regress_hl', 'one & sixteen')) AS ends_on_cover;
SELECT ts_headline('regress_hl', 'one two three four five six seven eight nine ten',
                   to_tsquery('regress_hl', 'one & six'), 'MinWords = 3, MaxWords = 10, ShortWord = 2') AS long_enough,
       ts_headline('regress_hl', 'one two three four five six seven eight nine ten',
                   to_tsquery('regress_hl', 'one & six'), 'MinWords = 3, MaxWords = 10') AS short_cover_end,
       ts_headline('regress_hl', 'one two three four five six seven eight nine ten',
                   to_tsquery('regress_hl', 'one & two'), 'MinWords = 3, MaxWords = 10') AS too_few_words;
-- a document never matched: its first 15 words, operand words among them marked
SELECT ts_headline('regress_hl', 'w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18',
                   to_tsquery('regress_hl', 'w2 & nosuch')) AS first_words;
-- options
SELECT ts_headline('regress_hl', 'The quick fox', to_tsquery('regress_hl', 'fox'), 'StartSel = <<, StopSel = >>')
  AS own_marks;
SELECT ts_headline('regress_hl', 'The fox', to_tsquery('regress_hl', 'fox & fox:*'), 'StartSel = [, StopSel = ]')
  AS marked_once;
SELECT ts_headline('regress_hl', 'w1 <i>fox</i> w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20',
                   to_tsquery('regress_hl', 'fox'), 'HighlightAll = true, MinWords = 10, MaxWords = 10')
  AS whole_document;
SELECT ts_headline('regress_hl',
  'fox a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 a18 a19 a20 fox b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 '
  'b11 b12 b13 b14 b15 b16 b17 b18 b19 b20 fox c1 c2',
  to_tsquery('regress_hl', 'fox'), 'MaxFragments = 2, MaxWords = 5, MinWords = 2, ShortWord = 1') AS two_fragments;
SELECT ts_headline('regress_hl', 'a b c d e f g', to_tsquery('regress_hl', 'c'), 'maxwords = 3, MINWORDS = 1')
  AS any_case;
-- a cover ending at the last token with MaxWords reached exactly there
SELECT ts_headline('regress_hl', 'alpha beta gamma delta', to_tsquery('regress_hl', 'alpha & delta'),
                   'MaxWords = 4, MinWords = 2') AS cover_to_the_end,
       ts_headline('regress_hl', 'alpha beta gamma delta', to_tsquery('regress_hl', 'delta'),
                   'MaxWords = 4, MinWords = 2') AS last_word_only;
-- a cover longer than MaxWords is trimmed from its end
SELECT ts_headline('regress_hl', 'alpha b c delta', to_tsquery('regress_hl', 'alpha & delta'),
                   'MaxWords = 3, MinWords = 1') AS trimmed;
-- among fragments with as many matches, the one of fewer words is taken
SELECT ts_headline('regress_hl', 'cat zz zz dog zz zz zz zz zz zz cat dog', to_tsquery('regress_hl', 'cat & dog'),
                   'MaxFragments = 1, MaxWords = 10, MinWords = 1') AS fewer_words;
-- errors
SELECT ts_headline('regress_hl', 'x', to_tsquery('regress_hl', 'x'), 'MaxWordz = 3');
SELECT ts_headline('regress_hl', 'x', to_tsquery('regress_hl', 'x'), 'MinWords = 10, MaxWords = 10');
SELECT ts_headline('regress_hl', 'x', to_tsquery('regress_hl', 'x'), 'MinWords = 0');
SELECT ts_headline('regress_hl', 'x', to_tsquery('regress_hl', 'x'), 'ShortWord = -1');
SELECT ts_headline('regress_hl', 'x', to_tsquery('regress_hl', 'x'), 'MaxFragments = -1');
SELECT ts_headline('regress_hl', 'x', to_tsquery('regress_hl', 'x'), 'MaxWords = ten');
CREATE TEXT SEARCH PARSER regress_nohl (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end,
                                        LEXTYPES = prsd_lextype);
CREATE TEXT SEARCH CONFIGURATION regress_nohl (PARSER = regress_nohl);
SELECT ts_headline('regress_nohl', 'x', 'x'::tsquery);
-- a parser made of the built-in functions, its headline function included, makes headlines
CREATE TEXT SEARCH PARSER regress_hlp (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end,
                                       LEXTYPES = prsd_lextype, HEADLINE = prsd_headline);
SELECT prsheadline::oid::regprocedure FROM qx_ts_parser WHERE prsname = 'regress_hlp';
CREATE TEXT SEARCH CONFIGURATION regress_hlp (PARSER = regress_hlp);
ALTER TEXT SEARCH CONFIGURATION regress_hlp ADD MAPPING FOR asciiword WITH simple;
SELECT ts_headline('regress_hlp', 'the quick fox', to_tsquery('regress_hlp', 'fox')) AS own_parser;
DROP TEXT SEARCH CONFIGURATION regress_hlp;
DROP TEXT SEARCH PARSER regress_hlp;
-- the forms with the current configuration
SET default_text_search_config = 'regress_hl';
SELECT ts_headline('a fox', 'fox'::tsquery) AS current, ts_headline('a fox', 'fox'::tsquery, 'StartSel=*, StopSel=*') AS current_opt;
RESET default_text_search_config;
DROP TEXT SEARCH CONFIGURATION regress_nohl;
DROP TEXT SEARCH PARSER regress_nohl;
DROP TEXT SEARCH CONFIGURATION regress_hl;
DROP TEXT SEARCH DICTIONARY regress_hl_simple;
