// placeholder until the controller lands
