// Kit extras.
