// The page door.
