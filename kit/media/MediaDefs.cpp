// Media kit core; its classes come with the audio output work.
