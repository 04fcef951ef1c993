// A header private to low/.
