// The door state.
