--
-- Geometric types: input grammar, output precision, fuzzy comparison,
-- operators, conversions, distances and cross-type tests
--

-- Input: blanks anywhere between tokens, one outer delimiter optional
SELECT '1,2'::point AS bare, '( 1 , 2 )'::point AS spaced;
SELECT '(1,2'::point;
SELECT '(1,2)x'::point;
SELECT '(1,4),(3,2)'::box AS swapped, '3,4,1,2'::box AS bare, '((3,4),(1,2))'::box AS wrapped,
       '(3,4,1,2)'::box AS one_paren, '(3,4),(1,2),'::box AS trailing_comma;
SELECT '(3,4),(1,2), '::box;
SELECT '[(1,2),(3,4)]'::box;
SELECT '[(1,2),(3,4)]'::lseg AS lseg, '(1,2)(3,4)'::lseg AS lseg_no_comma, '(1,2)(3,4)'::box AS box_no_comma;
SELECT '(1,2)(3,4)'::path;
SELECT '(1,2)(3,4)'::polygon;
SELECT '[(1,2),(3,4)]'::path AS open, '(1,2,3,4)'::path AS closed, '1,2,3,4'::path AS bare,
       isopen('[(1,2),(3,4)]'::path) AS is_open, isclosed('(1,2,3,4)'::path) AS is_closed;
SELECT '(1,2),(3,4) x'::path;
SELECT '((1,2),3)'::circle AS paren, '<(1,2),3)'::circle AS mixed, '1 , 2 , 3'::circle AS bare;
SELECT '(1,2),3'::circle;
SELECT '<1,2,3>'::circle;
SELECT '<(1,2),-1>'::circle;
SELECT '<(1,2),3> x'::circle;
SELECT '(0,0),(1,1)'::line;

-- Output: 15 + extra_float_digits significant digits, at least one
SET extra_float_digits = 0;
SELECT point(0.1, 0) AS p, '(0,0),(1,1),(1,0)'::polygon AS poly, '(0,0),(1,1)'::polygon AS two;
SET extra_float_digits = 3;
SELECT point(0.1, 0) AS p;
SET extra_float_digits = -15;
SELECT point(0.1, 0) AS p, '<(1.5,2.5),3.5>'::circle AS c;
RESET extra_float_digits;

-- Fuzzy comparison
SELECT '(0,0)'::point ~= '(0.0000005,0)' AS near_same, '(0,0)'::point ~= '(0.000002,0)' AS far_same,
       '(0,0)'::point <> '(0.000002,0)' AS far_ne;
SELECT '(1,1),(0,0)'::box && '(2,2),(1.0000005,0)' AS overlap, '(1,1),(0,0)'::box << '(2,2),(1.0000005,0)' AS left_of,
       '(1,1),(0,0)'::box && '(2,2),(1.000002,0)' AS overlap_far, '(1,1),(0,0)'::box << '(2,2),(1.000002,0)' AS left_of_far;
SELECT '(0,0),(1,0),(1,1)'::polygon << '(1.0000005,0),(2,0),(2,1)' AS poly_left,
       '(1,1),(0,0)'::box << '(2,1),(1.0000005,0)' AS box_left;

-- Points
SELECT '(-5,10)'::point / '(3,4)' AS quotient, '(1,2)'::point * '(3,4)' AS product,
       '(1,2)'::point + '(3,4)' AS sum, '(1,2)'::point - '(3,4)' AS difference;
SELECT '(1,2)'::point / '(0,0)';
SELECT '(1,1),(0,0)'::box / '(0,0)'::point;
SELECT '[(1,1),(2,2)]'::path / '(0,0)'::point;
SELECT '<(1,1),2>'::circle / '(0,0)'::point;
SET extra_float_digits = 2;
SELECT point_slope('(1,0)', '(1.0000001,5)') AS vertical, point_slope('(0,0)', '(2,1)') AS half,
       '(0,0)'::point <-> '(3,4)' AS dist;
RESET extra_float_digits;
SELECT '(0,0)'::point << '(1,0)' AS left_of, '(0,1)'::point |>> '(0,0)' AS above,
       '(1,0)'::point ?| '(1.0000005,3)' AS vert, '(0,1)'::point ?- '(5,1)' AS horiz;

-- Lines and segments
SELECT line_interpt(line_construct_pp('(0,0)', '(1,1)'), line_construct_pp('(0,1)', '(1,2)')) IS NULL AS parallel_null,
       line_interpt(line_construct_pp('(0,0)', '(1,1)'), line_construct_pp('(0,2)', '(2,0)')) AS crossing;
SELECT line_construct_pp('(0,0)', '(1,1)') <-> line_construct_pp('(0,1)', '(1,2)') AS signed_distance,
       line_construct_pp('(0,0)', '(1,1)') <-> line_construct_pp('(0,2)', '(2,0)') AS crossing_distance,
       line_construct_pp('(0,0)', '(1,1)') ?|| line_construct_pp('(0,1)', '(1,2)') AS parallel,
       line_construct_pp('(0,0)', '(1,1)') ?-| line_construct_pp('(0,2)', '(2,0)') AS perp,
       line_construct_pp('(0,0)', '(1,1)') = line_construct_pp('(2,2)', '(3,3)') AS same_line;
SELECT '[(0,0),(2,2)]'::lseg # '[(2,2),(3,0)]' AS shared_end,
       ('[(0,0),(1,1)]'::lseg # '[(2,2),(3,3)]') IS NULL AS collinear_null,
       '[(0,0),(2,2)]'::lseg # '[(0,2),(2,0)]' AS crossing;
SELECT '[(0,0),(1,1)]'::lseg = '[(1,1),(0,0)]' AS reversed_eq, '[(0,0),(1,1)]'::lseg = '[(0,0),(1,1)]' AS eq,
       '[(0,0),(1,0)]'::lseg < '[(5,5),(5,7)]' AS shorter, '[(0,0),(0,2)]'::lseg <= '[(5,5),(7,5)]' AS same_length,
       '[(0,0),(1,1)]'::lseg ?# '[(0,1),(1,0)]' AS meets, '[(0,0),(1,0)]'::lseg ?-| '[(0,0),(0,1)]' AS perp,
       '[(0,0),(1,0)]'::lseg <-> '[(0,2),(1,2)]' AS dist;
SELECT lseg_center('[(0,0),(2,4)]') AS center, length('[(0,0),(3,4)]'::lseg) AS len,
       isvertical('[(1,0),(1,5)]'::lseg) AS vertical, ishorizontal('[(1,0),(1,5)]'::lseg) AS horizontal;

-- Boxes
SELECT '(2,2),(0,0)'::box = '(4,1),(0,0)' AS area_eq, '(2,2),(0,0)'::box ~= '(4,1),(0,0)' AS same,
       '(1,1),(0,0)'::box < '(2,2),(0,0)' AS smaller;
SELECT '(2,2),(0,0)'::box # '(3,3),(1,1)' AS intersection, ('(1,1),(0,0)'::box # '(3,3),(2,2)') IS NULL AS disjoint_null;
SELECT '(1,1),(0,0)'::box * '(0,1)'::point AS quarter_turn, box_diagonal('(2,2),(0,0)') AS diagonal,
       box('(3,0)', '(1,2)') AS spanned, '(1,1),(0,0)'::box + '(1,2)'::point AS moved;
SELECT '(2,2),(0,0)'::box @> '(2,1),(1,0)'::box AS contains, '(2,1),(1,0)'::box <@ '(2,2),(0,0)'::box AS contained,
       area('(2,3),(0,0)'::box) AS area, box_center('(2,2),(0,0)') AS center, '(2,2),(0,0)'::box <-> '(4,2),(2,0)' AS dist;

-- Paths and polygons
SELECT length('[(0,0),(3,4)]'::path) AS open_length, length('((0,0),(3,4))'::path) AS closed_length;
SELECT area('((0,0),(4,0),(0,3))'::path) AS ccw, area('((0,0),(0,3),(4,0))'::path) AS cw,
       area('[(0,0),(4,0),(0,3)]'::path) IS NULL AS open_null;
SELECT '[(0,0),(1,1)]'::path + '[(2,2)]'::path AS appended, ('((0,0),(1,1))'::path + '[(2,2)]'::path) IS NULL AS closed_null;
SELECT '[(0,0),(2,2)]'::path ?# '[(0,2),(2,0)]' AS paths_meet, '[(0,0),(1,0)]'::path <-> '[(0,2),(1,2)]' AS dist,
       npoints('[(0,0),(1,1),(2,2)]'::path) AS n, '[(1,1),(2,2)]'::path + '(1,0)'::point AS shifted;
SELECT '(0,0),(1,0),(1,1)'::polygon ~= '(1,1),(0,0),(1,0)' AS rotated, '(0,0),(1,0),(1,1)'::polygon ~= '(0,0),(1,1),(1,0)' AS reversed,
       '(0,0),(1,0),(1,1)'::polygon ~= '(0,0),(1,0),(1,2)' AS different;
SELECT '(0,0),(4,0),(4,4),(2,1),(0,4)'::polygon @> '(1,0.5),(3,0.5),(2,3)'::polygon AS notch,
       '(0,0),(4,0),(4,4),(0,4)'::polygon @> '(1,1),(2,1),(2,2),(1,2)'::polygon AS inner,
       '(0,0),(4,0),(4,4),(0,4)'::polygon @> '(0,0),(4,0),(4,4),(0,4)'::polygon AS itself,
       '(1,1),(2,1),(2,2),(1,2)'::polygon <@ '(0,0),(4,0),(4,4),(0,4)'::polygon AS contained;
SELECT '(0,0),(1,0),(1,1),(0,1)'::polygon && '(1,0),(2,0),(2,1),(1,1)' AS shared_edge,
       '(0,0),(1,0),(1,1),(0,1)'::polygon && '(3,0),(4,0),(4,1),(3,1)' AS apart;
SELECT '(0,0),(2,0),(2,2),(0,2)'::polygon @> '(1,1)'::point AS inside, '(0,0),(2,0),(2,2),(0,2)'::polygon @> '(2,1)'::point AS edge,
       '(3,1)'::point <@ '(0,0),(2,0),(2,2),(0,2)'::polygon AS outside;
SELECT path_center('[(0,0),(1,1)]');
SELECT '(0,0),(1,1),(1,0)'::polygon <-> '(0,0),(1,1),(1,0)'::polygon;

-- Circles and conversions
SELECT polygon(4, '<(0,0),1>');
SELECT polygon(1, '<(0,0),1>');
SELECT polygon(4, '<(0,0),0.0000005>');
SELECT poly_circle('(0,0),(2,0),(2,2),(0,2)') AS circle, poly_center('(0,0),(2,0),(2,2),(0,2)') AS center;
SELECT poly_circle('(1,1),(1,1),(1,1)');
SELECT circle_box('<(0,0),1>') AS box, box_circle('(2,2),(0,0)') AS circle, box_poly('(2,2),(0,0)') AS poly,
       poly_box('(0,0),(3,1),(1,2)') AS poly_box;
SELECT path_poly('[(0,0),(1,1),(1,0)]');
SELECT path_poly('((0,0),(1,1),(1,0))') AS poly, poly_path('(0,0),(1,1),(1,0)') AS path;
SELECT '<(0,0),1>'::circle @> '(1.0000001,0)'::point AS pt_inside, '<(0,0),1>'::circle @> '(1,0)'::point AS pt_edge,
       '<(0,0),1>'::circle && '<(2.0000005,0),1>' AS overlap_fuzzy, '<(0,0),1>'::circle && '<(2.000002,0),1>' AS overlap_far;
SELECT '<(0,0),1>'::circle = '<(5,5),1>' AS area_eq, '<(0,0),1>'::circle ~= '<(5,5),1>' AS same,
       '<(0,0),1>'::circle <-> '<(1,0),1>' AS overlapping_dist, '<(0,0),1>'::circle <-> '<(5,0),1>' AS apart_dist;
SELECT '<(1,2),3>'::circle * '(0,2)'::point AS scaled, area('<(0,0),1>'::circle) AS area, circle('(1,1)', -2) AS negative_kept;

-- Distances, closest points and cross-type tests
SELECT '(3,1)'::point <-> '[(0,0),(2,0)]'::lseg AS to_segment, '(3,1)'::point <-> '(2,2),(0,0)'::box AS to_box,
       '(1,1)'::point <-> '(2,2),(0,0)'::box AS inside_box, '(0,0)'::point <-> '<(3,4),2>'::circle AS to_circle,
       '<(5,0),1>'::circle <-> '(0,0),(2,0),(1,1)'::polygon AS circle_to_poly;
SELECT '(0,0)'::point <-> line_construct_pp('(0,1)', '(1,2)') AS near_side, '(0,2)'::point <-> line_construct_pp('(0,1)', '(1,2)') AS far_side,
       '(0,5)'::point <-> '[(0,0),(2,0),(2,2)]'::path AS to_path;
-- a segment off a line: the larger signed distance of its ends; the end with the smaller one is nearest
SELECT '[(0,-1),(1,-3)]'::lseg <-> line_construct_pp('(0,0)', '(1,0)') AS below_line,
       '[(0,1),(1,3)]'::lseg <-> line_construct_pp('(0,0)', '(1,0)') AS above_line,
       '[(0,0),(1,0)]'::lseg <-> line_construct_pp('(0,2)', '(1,2)') AS level,
       '[(0,-1),(0,1)]'::lseg <-> line_construct_pp('(0,0)', '(1,0)') AS crossing,
       close_sl('[(0,1),(1,3)]', line_construct_pp('(0,0)', '(1,0)')) AS near_end_above,
       close_ls(line_construct_pp('(0,0)', '(1,0)'), '[(1,-3),(0,-1)]') AS near_end_below;
SELECT '[(0,0),(1,0)]'::lseg <-> line_construct_pp('(0,2)', '(1,3)') AS positive_side,
       '[(5,0),(6,0)]'::lseg <-> line_construct_pp('(0,1)', '(1,0)') AS negative_side,
       close_sl('[(5,0),(6,0)]', line_construct_pp('(0,1)', '(1,0)')) AS smaller_signed,
       close_ls(line_construct_pp('(0,1)', '(1,0)'), '[(5,0),(6,0)]') AS line_first,
       close_sl('[(0,0),(2,0)]', line_construct_pp('(0,1)', '(1,1)')) AS tie_takes_p1;
SELECT close_ps('(-1,5)', '[(0,0),(2,0)]') AS before_start, close_ps('(1,5)', '[(0,0),(2,0)]') AS middle,
       close_ps('(0,2)', '[(0,0),(2,2)]') AS sloped, close_pb('(3,1)', '(2,2),(0,0)') AS box_side,
       close_pb('(1,1)', '(2,2),(0,0)') AS in_box, close_lseg('[(0,0),(1,0)]', '[(0,2),(3,2)]') AS seg_seg;
SELECT '(1,1)'::point <@ '((0,0),(2,0),(2,2),(0,2))'::path AS closed_inside, '(1,1)'::point <@ '[(0,0),(2,0),(2,2),(0,2)]'::path AS open_inside,
       '(2,1)'::point <@ '[(0,0),(2,0),(2,2),(0,2)]'::path AS open_edge;
SELECT '(2.0000001,1)'::point <@ '(2,2),(0,0)'::box AS just_outside, '(2,1)'::point <@ '(2,2),(0,0)'::box AS on_edge,
       '[(-1,1),(3,1)]'::lseg ?# '(2,2),(0,0)'::box AS crosses, '[(5,5),(6,6)]'::lseg ?# '(2,2),(0,0)'::box AS apart,
       '[(1,1),(1.5,1.5)]'::lseg <@ '(2,2),(0,0)'::box AS seg_in_box;
-- close_lseg: an end of the second segment nearer than both ends of the first gives a point of the
-- second (the later such end wins); close_sb goes through it, lseg <-> box measures to the nearest side
SELECT '[(0,0),(3,0)]'::lseg <-> '(2,2),(1,1)'::box AS seg_to_box, close_sb('[(0,0),(3,0)]', '(2,2),(1,1)') AS seg_box_near,
       close_sb('[(1.5,1.5),(5,5)]', '(2,2),(1,1)') AS seg_in_box_near,
       close_lseg('[(0,0),(10,0)]', '[(5,1),(6,3)]') AS nearer_end, close_lseg('[(0,0),(10,0)]', '[(6,3),(5,1)]') AS nearer_end_first;
SELECT close_lseg('[(0,0),(4,0)]', '[(1,1),(1,3)]') AS second_seg_point, close_lseg('[(0,0),(10,0)]', '[(3,1),(5,3)]') AS later_end_wins,
       close_lseg('[(1,1),(1,3)]', '[(0,0),(4,0)]') AS first_seg_end,
       close_sb('[(0,0),(4,0)]', '(3,3),(1,1)') AS seg_box_side, '[(0,0),(4,0)]'::lseg <-> '(3,3),(1,1)'::box AS seg_box_dist,
       '[(0,0),(4,0)]'::lseg <-> '(3,3),(1,-1)'::box AS crossing_box;
SELECT dist_lb(line_construct_pp('(0,0)', '(1,1)'), '(2,2),(0,0)');
SELECT close_lb(line_construct_pp('(0,0)', '(1,1)'), '(2,2),(0,0)');
SELECT line_construct_pp('(0,0)', '(1,1)') ?# '(2,2),(1,0)'::box AS line_meets_box,
       '[(0,0),(2,2)]'::lseg ?# line_construct_pp('(0,2)', '(2,0)') AS seg_meets_line,
       '(1,1)'::point <@ line_construct_pp('(0,0)', '(2,2)') AS on_line;

-- Closest point (##), length (@-@) and center (@@)
SELECT point '(1,1)' ## lseg '[(0,0),(2,0)]' AS pt_seg, '(3,1)'::point ## '(2,2),(0,0)'::box AS pt_box,
       '[(0,0),(4,0)]'::lseg ## '(3,3),(1,1)'::box AS seg_box, '(0,5)'::point ## line_construct_pp('(0,0)', '(1,0)') AS pt_line,
       '[(5,0),(6,0)]'::lseg ## line_construct_pp('(0,1)', '(1,0)') AS seg_line,
       line_construct_pp('(0,1)', '(1,0)') ## '[(5,0),(6,0)]'::lseg AS line_seg,
       '[(0,0),(4,0)]'::lseg ## '[(1,1),(1,3)]'::lseg AS seg_seg;
SELECT line_construct_pp('(0,0)', '(1,1)') ## '(2,2),(0,0)'::box;
SELECT @-@ path '[(0,0),(3,4)]' AS open_path, @-@ path '((0,0),(3,4))' AS closed_path, @-@ lseg '[(0,0),(3,4)]' AS seg,
       @@ box '(2,2),(0,0)' AS box_center, @@ lseg '[(0,0),(2,4)]' AS seg_center,
       @@ polygon '((0,0),(2,0),(2,2),(0,2))' AS poly_center, @@ circle '<(1,2),3>' AS circle_center;
-- Casts between the geometric types
SELECT point(box '(2,2),(0,0)') AS box_pt, CAST(lseg '[(0,0),(2,4)]' AS point) AS seg_pt,
       polygon '((0,0),(2,0),(2,2),(0,2))'::point AS poly_pt, circle '<(1,2),3>'::point AS circle_pt,
       lseg(box '(2,2),(0,0)') AS box_seg, box(circle '<(0,0),1>') AS circle_box;
SELECT polygon(box '(2,2),(0,0)') AS box_poly, circle(box '(2,2),(0,0)') AS box_circle,
       circle(polygon '((0,0),(2,0),(2,2),(0,2))') AS poly_circle, box(polygon '((0,0),(2,0),(2,2),(0,2))') AS poly_box,
       path(polygon '((0,0),(2,0),(2,2))') AS poly_path, polygon(path '((0,0),(1,1),(1,0))') AS path_poly;
SELECT path '[(0,0),(1,1),(1,0)]'::polygon;
CREATE TABLE geo_shapes (pg polygon, pa path);
INSERT INTO geo_shapes VALUES (box '(2,2),(0,0)', polygon '((0,0),(1,1),(1,0))');
SELECT pg, pa FROM geo_shapes;
INSERT INTO geo_shapes (pg) VALUES (circle '<(0,0),1>');
DROP TABLE geo_shapes;

-- Estimates the planner takes for the operators
SELECT o.oprname, o.oprrest, o.oprjoin FROM qx_operator o
 WHERE o.oprleft = 'box'::regtype AND o.oprright = 'box'::regtype AND o.oprname IN ('<<', '@>', '&&', '=')
 ORDER BY o.oprname;

-- A table of points scanned through a containment test
CREATE TABLE geo_pts (p point);
INSERT INTO geo_pts VALUES ('(1,1)'), ('(3,3)'), ('(0,0)'), ('(5,1)'), (NULL);
SELECT p FROM geo_pts WHERE p <@ '(0,0),(4,0),(4,4),(0,4)'::polygon ORDER BY p <-> '(0,0)'::point;
SELECT count(*) FROM geo_pts WHERE '(2,2),(0,0)'::box @> p;
