// The drivers.
