CREATE TABLE tab_items (id serial PRIMARY KEY, label text UNIQUE CHECK (label <> ''));
