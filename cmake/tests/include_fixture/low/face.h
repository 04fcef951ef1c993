// The public face of the fixture layer low/.
