// A header of high/ beside its sources.
