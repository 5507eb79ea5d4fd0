-- Parameters the host leaves for the module before handing over its connection. The embedded
-- database serves one station, so one table is private enough.
CREATE TABLE zelta.zelta_session (
  name VARCHAR(200) NOT NULL,
  c_value VARCHAR(4000),
  n_value NUMERIC
);
