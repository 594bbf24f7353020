CREATE EXTENSION changenotify;

-- What the trigger refuses (delivery to a listening session, with the
-- payload, is tested through the protocol, where notifications arrive with
-- the sender's process id).
CREATE TABLE orders (id int PRIMARY KEY, item text);
CREATE TABLE nokey (id int);
INSERT INTO orders VALUES (1, 'one');
INSERT INTO nokey VALUES (1);
CREATE TRIGGER n BEFORE UPDATE ON orders FOR EACH ROW EXECUTE PROCEDURE triggered_change_notification();
UPDATE orders SET item = 'uno';
DROP TRIGGER n ON orders;
CREATE TRIGGER n AFTER UPDATE ON orders FOR EACH STATEMENT EXECUTE PROCEDURE triggered_change_notification();
UPDATE orders SET item = 'uno';
DROP TRIGGER n ON orders;
CREATE TRIGGER n AFTER UPDATE ON orders FOR EACH ROW EXECUTE PROCEDURE triggered_change_notification('a', 'b');
UPDATE orders SET item = 'uno';
DROP TRIGGER n ON orders;
CREATE TRIGGER n AFTER UPDATE ON nokey FOR EACH ROW EXECUTE PROCEDURE triggered_change_notification();
UPDATE nokey SET id = 2;
DROP TRIGGER n ON nokey;
SELECT triggered_change_notification();
-- Without listeners a change goes through.
CREATE TRIGGER n AFTER INSERT OR UPDATE OR DELETE ON orders FOR EACH ROW
  EXECUTE PROCEDURE triggered_change_notification('orders_changed');
UPDATE orders SET item = 'uno';
SELECT * FROM orders;
